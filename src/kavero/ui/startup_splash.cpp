/*
 * Plays the animated logo, name and caption shown over everything at launch. Launch puts the
 * component on a new scene node; Awake makes the overlay canvas and has Build create the elements
 * once. From then on Update only advances _time and calls Pose, which computes the whole picture
 * from that time, so a skip is just a jump of the clock to ExitStart. When _time has reached
 * Total, the next Update destroys the node.
 */
#include "kavero/ui/startup_splash.h"

#include "engine/canvas/button.h"
#include "engine/core/clock.h"
#include "engine/scene/node.h"
#include "engine/scene/scene.h"
#include "kavero/app/loc.h"
#include "kavero/ui/icon_factory.h"
#include "kavero/ui/ui_factory.h"

#include <algorithm>
#include <cmath>

namespace kavero {

using namespace engine::canvas;

namespace {

constexpr Color Background{0.055f, 0.071f, 0.133f, 1};
constexpr Color TileColor{0.09f, 0.125f, 0.259f, 1};
constexpr std::array<Color, 3> BarColors{Color{0.886f, 0.282f, 0.239f, 1}, Color{0.949f, 0.604f, 0.180f, 1},
                                         Color{0.204f, 0.749f, 0.416f, 1}};
constexpr Color NameColor{0.93f, 0.94f, 0.97f, 1};
constexpr Color CaptionColor{0.6f, 0.63f, 0.73f, 1};
constexpr int SortingOrder = 32000;

// The splash now on screen, or null. Awake sets it; OnDestroy clears it only if it still points to
// that instance, so an older splash going away cannot wipe out a newer one.
const StartupSplash* showing = nullptr;
// The most one frame may add to the animation's clock. A half-second stall while loading moves it
// by 1/30 s, so the animation pauses instead of leaping ahead.
constexpr float MaxStep = 1.0f / 30;

// A logo fraction in canvas units, the logo's centre at the origin.
Vec2 L(float x, float y)
{
    return {(x - 0.5f) * StartupSplash::S, (y - 0.5f) * StartupSplash::S};
}

// Anchors to the parent's centre. The pivot is both the point placed at `position` and the point
// scaling works from: bars pivot at the bottom to grow upwards, the handle at its left end to grow
// outwards.
Element* At(Element* e, Vec2 pivot, Vec2 position, Vec2 size)
{
    e->SetAnchors({0.5f, 0.5f}, {0.5f, 0.5f});
    e->SetPivot(pivot);
    e->SetAnchoredPosition(position);
    e->SetSizeDelta(size);
    return e;
}

Image* Rounded(Element* parent, std::string name, Color color, float radius)
{
    Image* image = UIFactory::Image(parent, std::move(name), color, true);
    UIFactory::Radius(image, radius);
    image->raycastTarget = false;
    return image;
}

} // namespace

// Progress of one phase, held at 0 before it and 1 after: Seg(0.47, 0.22, 0.5) is 0.5. `duration`
// is a divisor and must be above 0.
float StartupSplash::Seg(float t, float from, float duration)
{
    return std::clamp((t - from) / duration, 0.0f, 1.0f);
}

float StartupSplash::OutCubic(float x)
{
    const float u = 1 - x;
    return 1 - u * u * u;
}

float StartupSplash::InOutCubic(float x)
{
    if (x < 0.5f) {
        return 4 * x * x * x;
    }
    const float u = 2 - 2 * x;
    return 1 - u * u * u / 2;
}

// Runs from 0 to 1 but overshoots on the way, further for a larger `s`: 1.70158 peaks at about
// 1.1, 2.2 at about 1.15.
float StartupSplash::OutBack(float x, float s)
{
    const float u = x - 1;
    return 1 + (s + 1) * u * u * u + s * u * u;
}

void StartupSplash::Launch()
{
    engine::Scene::Main().CreateNode("KaveroLaunch").AddComponent<StartupSplash>();
}

const StartupSplash* StartupSplash::Showing()
{
    return showing;
}

void StartupSplash::OnDestroy()
{
    if (showing == this) {
        showing = nullptr;
    }
}

void StartupSplash::Awake()
{
    showing = this;
    _canvas = std::make_unique<Canvas>(Canvas::Mode::ScreenOverlay, "KaveroLaunch");
    _canvas->sortingOrder = SortingOrder;
    Build();
}

void StartupSplash::Build()
{
    Element& root = _canvas->Root();
    _opacity = &root.Add<FadeGroup>();

    Image* background = UIFactory::Image(&root, "Background", Background, false);
    UIFactory::Stretch(&background->Owner(), 0, 0, 0, 0);
    auto& skip = background->Owner().Add<Button>();
    skip.targetGraphic = background;
    // The background covers the canvas and the images and texts above it ignore taps, so a tap
    // anywhere lands here.
    skip.onClick = [this] { RequestSkip(); };

    _logo = At(UIFactory::Rect("Logo", &root), {0.5f, 0.5f}, {0, 150}, {S, S});
    Element* tile = At(&Rounded(_logo, "Tile", TileColor, 0.14f * S)->Owner(), {0.5f, 0.5f}, {0, 0},
                       {0.92f * S, 0.92f * S});
    _tileGroup = &tile->Add<FadeGroup>();
    constexpr float BarX[] = {0.355f, 0.455f, 0.555f};
    constexpr float BarTop[] = {0.53f, 0.59f, 0.66f};
    for (int i = 0; i < 3; ++i) {
        Image* bar = Rounded(_logo, "Bar" + std::to_string(i), BarColors[std::size_t(i)], 0.03f * S);
        // The heights come to 0.12, 0.18 and 0.25 of S, which puts the tops at 0.56, 0.62 and 0.69
        // in logo fractions.
        _bars[std::size_t(i)] =
            At(&bar->Owner(), {0.5f, 0}, L(BarX[i], 0.44f), {0.06f * S, (BarTop[i] - 0.41f) * S});
    }
    _ring = UIFactory::Image(_logo, "Ring", {1, 1, 1, 1}, false);
    _ring->sprite = IconFactory::Get(Icon::LogoRing, 256);
    _ring->type = Image::Type::Filled;
    _ring->raycastTarget = false;
    At(&_ring->Owner(), {0.5f, 0.5f}, L(0.455f, 0.555f), {0.5595f * S, 0.5595f * S});
    // The handle starts inside the ring's stroke, along the handle's own direction.
    const float back = 0.046f / std::sqrt(2.0f);
    Image* handle = Rounded(_logo, "Handle", {1, 1, 1, 1}, 0.046f * S);
    _handle = At(&handle->Owner(), {0, 0.5f}, L(0.636f - back, 0.374f + back), {0.3027f * S, 0.092f * S});
    _handle->SetRotation(-45);

    _word = At(UIFactory::Rect("Word", &root), {0.5f, 0.5f}, {0, -110}, {400, 130});
    _wordGroup = &_word->Add<FadeGroup>();
    _wordClip = UIFactory::Stretch(UIFactory::Rect("Clip", _word), 0, 0, 0, 0);
    _wordClip->Add<RectMask>().softness = {60, 0};
    Text* name = UIFactory::Text(_wordClip, "Name", "Kavero", 78, Alignment::MiddleCenter, FontStyle::Normal);
    UIFactory::AsDisplay(name, true);
    name->settings.wrap = false;
    name->settings.horizontalOverflow = true;
    name->color = NameColor;
    name->raycastTarget = false;
    // Leaves 80 units on either side of the centred name, more than the mask's softness of 60, so
    // the soft edges do not touch the letters once the clip is fully open.
    _wordWidth = name->PreferredWidth() + 160;
    _word->SetSizeDelta({_wordWidth, 130});
    // The name keeps its place while the clip's right edge moves in.
    Element& n = name->Owner();
    n.SetAnchors({0, 0}, {0, 1});
    n.SetPivot({0, 0.5f});
    n.SetAnchoredPosition({0, 0});
    n.SetSizeDelta({_wordWidth, 0});

    _caption = At(UIFactory::Rect("Caption", &root), {0.5f, 0.5f}, {0, -205}, {900, 60});
    _captionGroup = &_caption->Add<FadeGroup>();
    _captionText = UIFactory::Text(_caption, "Text", Loc::TIn(Loc::Detect(), "launch.caption"), 32,
                                   Alignment::MiddleCenter, FontStyle::Normal);
    UIFactory::Stretch(&_captionText->Owner(), 0, 0, 0, 0);
    _captionText->color = CaptionColor;
    _captionText->raycastTarget = false;
    Pose(0);
}

void StartupSplash::Pose(float t)
{
    const float exit = OutCubic(Seg(t, ExitStart, Total - ExitStart));
    _tileGroup->alpha = OutCubic(Seg(t, 0, 0.22f));
    // Grows from 0.55 to 1, passing about 1.045 on the way, then swells by another 6 % during the
    // exit.
    const float logo = (OutBack(Seg(t, 0, 0.45f), 1.70158f) * 0.45f + 0.55f) * (1 + 0.06f * exit);
    _logo->SetLocalScale({logo, logo});
    _ring->fillAmount = InOutCubic(Seg(t, 0.22f, 0.5f));
    _handle->SetLocalScale({OutCubic(Seg(t, 0.62f, 0.24f)), 1});
    for (int i = 0; i < 3; ++i) {
        // The bars start 0.14 s apart, at 0.82, 0.96 and 1.10. The lower bound stops rounding at
        // the start of the curve from giving a negative, mirrored scale.
        const float rise = std::max(0.0f, OutBack(Seg(t, 0.82f + 0.14f * float(i), 0.36f), 2.2f));
        _bars[std::size_t(i)]->SetLocalScale({1, rise});
    }
    _wordGroup->alpha = OutCubic(Seg(t, 1.0f, 0.25f));
    const float reveal = Seg(t, 1.02f, 0.55f);
    // The extra 60 hides the soft edge too while the name is closed. With a width of 440 the inset
    // goes from 500 through 250 at half time to 0.
    const float inset = (1 - InOutCubic(reveal)) * (_wordWidth + 60);
    _wordClip->SetOffsetMax({-inset, 0});
    const float lag = 1 - reveal;
    _word->SetAnchoredPosition({0, -110 - 16 * lag * lag * lag});
    const float caption = Seg(t, 1.45f, 0.4f);
    const float rest = 1 - caption;
    _captionGroup->alpha = OutCubic(caption);
    _caption->SetAnchoredPosition({0, -205 - 14 * rest * rest * rest});
    _opacity->alpha = 1 - exit;
    // Goes by plain time, not the eased value: halfway through the exit only 12.5 % opacity is
    // left, and taps then reach what lies beneath.
    _opacity->blocksTaps = Seg(t, ExitStart, Total - ExitStart) < 0.5f;
}

void StartupSplash::RequestSkip()
{
    // An earlier tap is dropped, not remembered for later.
    if (_time > SkipAfter) {
        _skip = true;
    }
}

void StartupSplash::Update()
{
    if (_time >= Total) {
        engine::Object::Destroy(&GetNode());
        return;
    }
    _time += std::min(float(engine::Time::Frame().DeltaTime()), MaxStep);
    // Only ever jumps forward; once the exit has begun, a skip changes nothing.
    if (_time < ExitStart && _skip) {
        _time = ExitStart;
    }
    if (!_captionChecked && _time > 0.6f) {
        // By now the language and the string table have settled: the app's language, which is the
        // detected one unless the run was given another (--lang, not stored).
        _captionChecked = true;
        _captionText->text = Loc::TIn(Loc::Code(), "launch.caption");
    }
    Pose(_time);
}

} // namespace kavero
