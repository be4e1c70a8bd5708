/*
 * Scrolls a content element vertically under a view by changing its anchored y. Bounds brings the
 * edges of both into the view's space, and OutOfBounds turns them into one signed correction that
 * dragging, wheel scrolling and Update share. During a drag OnDrag places the content while Update
 * samples its speed; after release Update uses that speed to glide, or pulls the content back when
 * it stands past an end. Update therefore has to run during drags as well as after them.
 */
#include "engine/canvas/scroll_area.h"

#include "engine/canvas/canvas.h"

#include <cmath>

namespace engine::canvas {

namespace {

// Pulling past an end moves the content less and less, never more than the view's size.
float RubberDelta(float overStretch, float viewSize)
{
    if (viewSize <= 0) {
        return 0;
    }
    // With a view of 100, a pull of 50 past the end shows as (1 - 1 / 1.275) * 100, about 21.6;
    // the sign follows the pull.
    return (1 - 1 / (std::abs(overStretch) * 0.55f / viewSize + 1)) * viewSize *
           (overStretch < 0 ? -1.0f : 1.0f);
}

float SmoothDamp(float current, float target, float& velocity, float smoothTime, float dt)
{
    // The floor keeps the division below finite when the smoothing time is zero.
    smoothTime = std::max(0.0001f, smoothTime);
    const float omega = 2 / smoothTime;
    const float x = omega * dt;
    // The polynomial stands in for e^x, so the step decays smoothly whatever the frame length.
    const float exp = 1 / (1 + x + 0.48f * x * x + 0.235f * x * x * x);
    const float change = current - target;
    const float temp = (velocity + omega * change) * dt;
    velocity = (velocity - omega * temp) * exp;
    float output = target + (change + temp) * exp;
    // A step that would pass the target stops on it with no velocity left, so the spring does not
    // swing around the end. This divides by dt, which Update guarantees to be positive.
    if ((target - current > 0) == (output > target)) {
        output = target;
        velocity = (output - target) / dt;
    }
    return output;
}

} // namespace

void ScrollArea::Bounds(float& contentTop, float& contentBottom, float& viewTop, float& viewBottom)
{
    // Callers check content first, since it is dereferenced here without a test.
    Element& view = View();
    const Rect viewRect = view.LocalRect();
    viewTop = viewRect.y + viewRect.height;
    viewBottom = viewRect.y;
    const Affine2 toView = view.LocalToRoot().Inverse() * content->LocalToRoot();
    const Rect c = content->LocalRect();
    const float y0 = toView.Apply(c.Min()).y, y1 = toView.Apply(c.Max()).y;
    // A flip in either transform can swap the two corners, so top and bottom are sorted again
    // after mapping.
    contentTop = std::max(y0, y1);
    contentBottom = std::min(y0, y1);
}

float ScrollArea::OutOfBounds()
{
    if (!content) {
        return 0;
    }
    float contentTop, contentBottom, viewTop, viewBottom;
    Bounds(contentTop, contentBottom, viewTop, viewBottom);
    // Content shorter than the view rests against the top.
    if (contentTop - contentBottom <= viewTop - viewBottom || contentTop < viewTop) {
        // Positive when the top edge hangs too low: a view top of 100 and a content top of 50 give
        // 50 up.
        return viewTop - contentTop;
    }
    if (contentBottom > viewBottom) {
        // Negative here: a content bottom 20 above the view's bottom gives -20, a move down.
        return viewBottom - contentBottom;
    }
    return 0;
}

float ScrollArea::VerticalNormalizedPosition()
{
    if (!content) {
        return 1;
    }
    float contentTop, contentBottom, viewTop, viewBottom;
    Bounds(contentTop, contentBottom, viewTop, viewBottom);
    const float range = (contentTop - contentBottom) - (viewTop - viewBottom);
    if (range <= 0) {
        return 1;
    }
    // Content of 300 in a view of 100 has a range of 200; with its bottom 50 below the view's
    // bottom the result is 0.25.
    return (viewBottom - contentBottom) / range;
}

void ScrollArea::SetVerticalNormalizedPosition(float value)
{
    if (!content) {
        return;
    }
    float contentTop, contentBottom, viewTop, viewBottom;
    Bounds(contentTop, contentBottom, viewTop, viewBottom);
    const float range = (contentTop - contentBottom) - (viewTop - viewBottom);
    if (range <= 0) {
        return;
    }
    const float wantedBottom = viewBottom - Clamp01(value) * range;
    // The distance is measured in the view's space and added to the anchored position, so both
    // need the same scale.
    MoveContent(content->AnchoredPosition().y + (wantedBottom - contentBottom));
    _velocity = 0;
}

void ScrollArea::MoveContent(float y)
{
    content->SetAnchoredPosition({content->AnchoredPosition().x, y});
}

void ScrollArea::ScrollBy(float units)
{
    if (!content) {
        return;
    }
    MoveContent(content->AnchoredPosition().y + units);
    // The limits are measured again after the first move, so only the part that went too far is
    // taken back.
    MoveContent(content->AnchoredPosition().y + OutOfBounds());
    _velocity = 0;
}

void ScrollArea::OnBeginDrag(const PointerEvent& event)
{
    if (!content || !event.canvas) {
        return;
    }
    _dragging = true;
    // Pressing gliding content stops it at once.
    _velocity = 0;
    _dragStartContent = content->AnchoredPosition().y;
    // The content follows the finger from where it was pressed.
    _dragStartPointer = event.pressPosition.y / event.canvas->ScaleFactor();
    // The first Update of a drag then only records a position, and speed is sampled from the
    // second one on.
    _hasLast = false;
}

void ScrollArea::OnDrag(const PointerEvent& event)
{
    if (!_dragging || !content || !event.canvas) {
        return;
    }
    const float pointer = event.screenPosition.y / event.canvas->ScaleFactor();
    // Computed from the drag's start rather than from the last position, so the rubber-band
    // reduction below does not build up from event to event.
    float y = _dragStartContent + (pointer - _dragStartPointer);
    MoveContent(y);
    const float over = OutOfBounds();
    if (over != 0) {
        if (elastic) {
            const float viewHeight = View().Size().y;
            // y + over is the position exactly at the limit; taking off the damped stretch leaves
            // the content a reduced distance past it.
            y = y + over - RubberDelta(over, viewHeight);
        } else {
            y += over;
        }
        MoveContent(y);
    }
}

void ScrollArea::OnEndDrag(const PointerEvent&)
{
    // The velocity is left as sampled, which is what lets Update carry on the fling.
    _dragging = false;
}

void ScrollArea::Update(float dt)
{
    // A paused frame has no duration, and the speed sample below divides by dt.
    if (!content || dt <= 0) {
        return;
    }
    const float y = content->AnchoredPosition().y;
    const float over = OutOfBounds();
    if (!_dragging && (over != 0 || _velocity != 0)) {
        float next = y;
        if (elastic && over != 0) {
            // The spring keeps its own velocity between frames; the fling's velocity is dropped
            // once the content is past an end.
            next = SmoothDamp(y, y + over, _springVelocity, elasticity, dt);
            if (std::abs(_springVelocity) < 1) {
                _springVelocity = 0;
            }
            _velocity = 0;
        } else if (inertia) {
            // The rate is the share of speed left after one second, at any frame rate: at 0.135 a
            // speed of 1000 falls to 135.
            _velocity *= std::pow(decelerationRate, dt);
            if (std::abs(_velocity) < 1) {
                _velocity = 0;
            }
            next = y + _velocity * dt;
        } else {
            _velocity = 0;
        }
        // Without elasticity the correction replaces the glide step. The overshoot was measured
        // before this frame's move, so a glide can pass the end for one frame before it is put
        // back.
        if (!elastic && over != 0) {
            next = y + over;
            _velocity = 0;
        }
        MoveContent(next);
    }
    if (_dragging && inertia && _hasLast) {
        const float fresh = (y - _lastY) / dt;
        // Blends towards the newest speed so that one uneven frame does not decide the fling: a
        // frame of 0.02 s takes 20% of it, and one of 0.1 s or longer takes it whole.
        _velocity = _velocity + (fresh - _velocity) * std::min(1.0f, dt * 10);
    }
    // This is the position before this frame's own move.
    _lastY = y;
    _hasLast = true;
}

} // namespace engine::canvas
