/*
 * Keeps the life flags that weak handles share, so each object takes a destroy request at most
 * once.
 */
#include "engine/scene/object.h"

namespace engine {

Object::~Object()
{
    _life->alive = false;
}

void Object::Destroy(Object* object)
{
    if (object == nullptr || !object->_life->alive || object->_life->destroying) {
        return;
    }
    object->_life->destroying = true;
    object->OnDestroyRequested();
}

} // namespace engine
