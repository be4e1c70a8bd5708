#pragma once

#include "engine/canvas/element.h"
#include "engine/canvas/fade_group.h"
#include "engine/canvas/image.h"
#include "engine/canvas/text.h"
#include "engine/scene/component.h"
#include "engine/scene/node.h"
#include "engine/scene/vector_math.h"
#include "kavero/assessment/product_score.h"
#include "kavero/products/product_data.h"

#include <array>

namespace kavero {

/// The card that floats over a recognised package: the score in a coloured circle, the verdict, the
/// name (or the profile's reason against it), sugar, salt and fat chips, the additives, the
/// Nutri-Score letter and a better alternative, with a rank tag among several badges. A world-space
/// canvas 620 units wide, child of the package's image target; it pops in, bobs and faces the camera.
class ScoreBadge final : public engine::Component {
public:
    static constexpr float W = 620;

    /// The node "ScoreBadge" under `target` (local placement) with its badge built; invisible (scale
    /// 0) until its first frame. `targetSize` is the image target's width and height in metres.
    static ScoreBadge* Create(engine::Node& target, engine::Vec2 targetSize);

    /// Fills the badge for a product and its score and makes it active; an inactive badge pops in
    /// again from scale 0.
    void Show(const ProductData& p, const ProductScore& s);
    /// The rank tag (shown for rank > 0 among at least two) and the dimming of the whole badge.
    void SetRank(int rank, int count, bool isWorst, bool allEqual);

    /// The shown score; −1 without one.
    int Total() const { return _total; }
    /// The user's profile rejects the product.
    bool Unsuitable() const { return _unsuitable; }

    // For the controller and tests.
    float MetersPerPixel() const { return _metersPerPixel; }
    float CardHeightMeters() const { return _cardHeightMeters; }
    float Appear() const { return _appear; }
    float Alpha() const { return _group ? _group->alpha : 1; }
    engine::canvas::Element& Root() const { return *_root; }

protected:
    void LateUpdate() override;

private:
    void Build(engine::Vec2 targetSize);
    void Chip(int i, const char* key, float value, int level);

    engine::canvas::Element* _root = nullptr;
    engine::Vec2 _targetSize;
    float _metersPerPixel = 0;
    float _cardHeightMeters = 0;
    float _appear = 0;
    bool _popIn = true;
    engine::canvas::Element* _rankTag = nullptr;
    engine::canvas::Image* _rankBg = nullptr;
    engine::canvas::Image* _rankIcon = nullptr;
    engine::canvas::Text* _rankText = nullptr;
    engine::canvas::FadeGroup* _group = nullptr;
    int _total = -1;
    bool _unsuitable = false;
    engine::canvas::Image* _circle = nullptr;
    engine::canvas::Image* _nutriBg = nullptr;
    engine::canvas::Image* _additiveDot = nullptr;
    engine::canvas::Image* _alarm = nullptr;
    engine::canvas::Text* _score = nullptr;
    engine::canvas::Text* _of = nullptr;
    engine::canvas::Text* _verdict = nullptr;
    engine::canvas::Text* _name = nullptr;
    engine::canvas::Text* _additives = nullptr;
    engine::canvas::Text* _nutri = nullptr;
    engine::canvas::Text* _better = nullptr;
    engine::canvas::Element* _card = nullptr;
    engine::canvas::Element* _pointer = nullptr;
    engine::canvas::Image* _betterDot = nullptr;
    std::array<engine::canvas::Text*, 3> _chipText{};
    std::array<engine::canvas::Image*, 3> _chipDot{};
};

} // namespace kavero
