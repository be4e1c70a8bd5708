#pragma once

#include "engine/canvas/canvas.h"
#include "engine/canvas/fade_group.h"
#include "engine/canvas/image.h"
#include "engine/canvas/text.h"
#include "engine/scene/component.h"

#include <array>
#include <memory>

namespace kavero {

/// The launch screen: over a dark background the logo assembles itself (tile, ring, bars, handle),
/// the name is revealed from the left, a caption fades in, and the whole splash grows slightly while
/// it fades away. 2.55 s long; a tap after 1.1 s skips to the fade-out. Knows nothing of the app.
class StartupSplash final : public engine::Component {
public:
    static constexpr float Total = 2.55f;
    static constexpr float ExitStart = 2.15f;
    static constexpr float SkipAfter = 1.1f;
    static constexpr float S = 330; // the logo's unit, in canvas units

    /// The start-up hook: makes the splash in its own node and starts it.
    static void Launch();

    /// Every animated property from the time alone, so any moment can be shown directly.
    void Pose(float t);
    /// A tap on the background: skips to the fade-out, but only after `SkipAfter`.
    void RequestSkip();
    /// The splash on the screen now, or null (a script tells why its tap did nothing).
    static const StartupSplash* Showing();
    float Time() const { return _time; }
    engine::canvas::Canvas& GetCanvas() { return *_canvas; }
    const engine::canvas::Canvas& GetCanvas() const { return *_canvas; }

    static float Seg(float t, float from, float duration);
    static float OutCubic(float x);
    static float InOutCubic(float x);
    static float OutBack(float x, float s);

protected:
    void Awake() override;
    void Update() override;
    void OnDestroy() override;

private:
    void Build();

    std::unique_ptr<engine::canvas::Canvas> _canvas;
    engine::canvas::FadeGroup* _opacity = nullptr;
    engine::canvas::Element* _logo = nullptr;
    engine::canvas::Element* _handle = nullptr;
    engine::canvas::Element* _word = nullptr;
    engine::canvas::Element* _wordClip = nullptr;
    engine::canvas::Element* _caption = nullptr;
    engine::canvas::Image* _ring = nullptr;
    std::array<engine::canvas::Element*, 3> _bars{};
    engine::canvas::FadeGroup* _tileGroup = nullptr;
    engine::canvas::FadeGroup* _wordGroup = nullptr;
    engine::canvas::FadeGroup* _captionGroup = nullptr;
    engine::canvas::Text* _captionText = nullptr;
    float _wordWidth = 0;
    float _time = 0;
    bool _skip = false;
    bool _captionChecked = false;
};

} // namespace kavero
