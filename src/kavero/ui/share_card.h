#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/canvas/layout.h"
#include "engine/net/web_image.h"
#include "engine/scene/vector_math.h"
#include "kavero/assessment/product_score.h"
#include "kavero/products/product_data.h"

namespace engine::canvas {
class Element;
class Text;
} // namespace engine::canvas

namespace kavero {

/// A product's score as a picture to share: a 1080 × 1350 card drawn off screen with the interface
/// toolkit (the product, its score and verdict on a coloured scale, sugar, salt and fat), encoded
/// as PNG and handed to the desktop's share sheet.
class ShareCard {
public:
    static constexpr int W = 1080;
    static constexpr int H = 1350;
    /// The render layer of the card, seen by its camera alone.
    static constexpr int Layer = 31;
    static constexpr engine::Color Navy{0.09f, 0.125f, 0.259f, 1};
    static constexpr engine::Color MutedInk{0.41f, 0.44f, 0.54f, 1};

    /// The colours a score gives the card.
    struct Colors {
        engine::Color Hero;
        engine::Color Ink;
        engine::Color Score;
        engine::Color Pill;
        engine::Color OnPill;
    };

    /// Renders the card, writes it to the cache folder as "kavero_score.png" and shares it with its
    /// text. The path written, or absent when nothing could be rendered or written. `desktopCopy`, when
    /// given, is set to the copy the desktop keeps, absent when that could not be written.
    static std::optional<std::string> Share(const ProductData* p, const ProductScore* s,
                                            const engine::WebImage* photo,
                                            std::optional<std::string>* desktopCopy = nullptr);
    /// Off: the card is written and recorded but not handed to the desktop (no copy into the pictures
    /// folder, no viewer), as in a run without a window.
    static inline bool handToDesktop = true;
    /// The card as PNG bytes; absent (logged) when it cannot be rendered. Needs a GL context.
    static std::optional<std::string> Render(const ProductData& p, const ProductScore& s,
                                             const engine::WebImage* photo);
    /// The share text: name, score (or "?") and verdict.
    static std::string Text(const ProductData& p, const ProductScore& s);

    static Colors ColorsFor(const ProductScore& s);
    /// The verdict text colour on the pill.
    static engine::Color OnScore(Rating rating, bool rated);
    /// The card laid out under `root` (1080 × 1350 units, one unit a pixel).
    static void Build(engine::canvas::Element& root, const ProductData& p, const ProductScore& s,
                      const engine::WebImage* photo);

private:
    static engine::canvas::Text* Txt(engine::canvas::Element* parent, const std::string& text, float size,
                                     engine::Color color, float x, float y, float w, float h, bool bold,
                                     engine::canvas::Alignment alignment);
    static void Place(engine::canvas::Element& rect, float x, float y, float w, float h);
};

} // namespace kavero
