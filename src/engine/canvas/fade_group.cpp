/*
 * Answers fade group questions for an element by walking from it to the root, counting only
 * enabled groups.
 */
#include "engine/canvas/fade_group.h"

namespace engine::canvas {

float FadeGroup::AlphaOf(const Element& element)
{
    float alpha = 1;
    for (const Element* e = &element; e; e = e->Parent()) {
        if (const auto* group = e->Get<FadeGroup>(); group && group->Enabled()) {
            // Nested groups multiply: 0.5 inside 0.5 gives 0.25.
            alpha *= group->alpha;
        }
    }
    return alpha;
}

bool FadeGroup::BlocksTaps(const Element& element)
{
    for (const Element* e = &element; e; e = e->Parent()) {
        // One group with the switch off decides for everything below; an inner group cannot turn
        // taps back on.
        if (const auto* group = e->Get<FadeGroup>(); group && group->Enabled() && !group->blocksTaps) {
            return false;
        }
    }
    return true;
}

bool FadeGroup::Interactable(const Element& element)
{
    for (const Element* e = &element; e; e = e->Parent()) {
        if (const auto* group = e->Get<FadeGroup>(); group && group->Enabled() && !group->interactable) {
            return false;
        }
    }
    return true;
}

} // namespace engine::canvas
