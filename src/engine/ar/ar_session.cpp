#include "engine/ar/ar_session.h"

namespace engine::ar {
namespace {

Session* current = nullptr;

} // namespace

Session* Session::Current()
{
    return current;
}

void Session::SetCurrent(Session* session)
{
    current = session;
}

} // namespace engine::ar
