/*
 * Describes the live canvases as JSON and finds elements by name or by shown text, along with the
 * pixel at which to tap them. Searches go through the canvases in tap order and through each tree
 * parent first, and the first match wins; canvases out of the scene are skipped there but still
 * appear in the dump. Rectangles are taken from element space to the root's space, then to an
 * origin at the root's lower left corner, and are scaled to pixels only for the tap point. Nothing
 * is kept between calls.
 */
#include "kavero/ui/ui_tree_dump.h"

#include "engine/canvas/fade_group.h"
#include "engine/canvas/image.h"
#include "engine/canvas/text_layout.h"
#include "engine/core/files.h"
#include "kavero/ui/app_ui.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>

namespace kavero::UiTreeDump {

using namespace engine::canvas;

namespace {

float Round2(float v)
{
    return std::round(v * 100) / 100;
}

// The rectangle in the root's space (origin at the root's pivot).
Rect RootRect(const Element& e)
{
    const Rect r = e.LocalRect();
    const Affine2 m = e.LocalToRoot();
    // All four corners are needed: under a rotation the extremes may come from any of them. The
    // result is the upright box around the turned rectangle.
    const Vec2 corners[] = {m.Apply(r.Min()), m.Apply(r.Max()), m.Apply({r.x, r.y + r.height}),
                            m.Apply({r.x + r.width, r.y})};
    Vec2 lo = corners[0], hi = corners[0];
    for (const Vec2& c : corners) {
        lo = {std::min(lo.x, c.x), std::min(lo.y, c.y)};
        hi = {std::max(hi.x, c.x), std::max(hi.y, c.y)};
    }
    return {lo.x, lo.y, hi.x - lo.x, hi.y - lo.y};
}

bool Overlaps(const Rect& a, const Rect& b)
{
    // Strict comparisons, so rectangles that merely touch do not overlap: 0 to 10 and 10 to 20 are
    // apart.
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

const Element& RootOf(const Element& e)
{
    const Element* r = &e;
    while (r->Parent()) {
        r = r->Parent();
    }
    return *r;
}

// Visits a parent before its children and cannot be stopped early, so searching visitors check for
// an earlier find themselves. A visitor must not add or remove children while the loop runs.
void Walk(Element& e, const std::function<void(Element&)>& visit)
{
    visit(e);
    for (const auto& child : e.Children()) {
        Walk(*child, visit);
    }
}

std::vector<Element*> Roots()
{
    std::vector<Element*> roots;
    for (Canvas* canvas : Canvas::ByTapOrder()) {
        // A hidden badge's texts are none a person sees or taps.
        if (canvas->InScene()) {
            roots.push_back(&canvas->Root());
        }
    }
    return roots;
}

bool Visible(const Element& e)
{
    if (!e.ActiveInHierarchy() || FadeGroup::AlphaOf(e) <= 0.01f) {
        return false;
    }
    const Rect r = ScreenRect(e);
    const Vec2 screen = RootOf(e).Size();
    if (!Overlaps(r, {0, 0, screen.x, screen.y})) {
        return false;
    }
    // Each masking ancestor is tested on its own, and a partial overlap is enough to count as
    // visible.
    for (const Element* p = e.Parent(); p; p = p->Parent()) {
        if (p->Get<RectMask>() && !Overlaps(r, ScreenRect(*p))) {
            return false;
        }
    }
    return true;
}

std::string Shown(const Text& t)
{
    return t.settings.richText ? StripMarkup(t.text) : t.text;
}

} // namespace

Rect ScreenRect(const Element& e)
{
    const Rect r = RootRect(e);
    const Element& root = RootOf(e);
    const Vec2 size = root.Size();
    const Vec2 pivot = root.Pivot();
    // Moves the origin from the root's pivot to its lower left corner: in a root 1000 wide with
    // pivot 0.5, x = -500 becomes 0. The units are still the root's, not pixels.
    return {r.x + size.x * pivot.x, r.y + size.y * pivot.y, r.width, r.height};
}

// One enabled component that handles presses is enough. Position, masks and alpha are not
// considered, so an element scrolled out of view can still be tappable.
bool Tappable(const Element& e)
{
    if (!e.ActiveInHierarchy() || !FadeGroup::Interactable(e)) {
        return false;
    }
    for (const auto& component : e.Components()) {
        if (component->Enabled() && component->HandlesPress()) {
            return true;
        }
    }
    return false;
}

std::string PathOf(const Element& e)
{
    return e.Parent() ? PathOf(*e.Parent()) + "/" + e.Name() : e.Name();
}

std::string Hex(engine::Color c)
{
    // Clamped first, so each channel fits two hex digits; 0.5 gives 127.5, which rounds to 128,
    // written 80.
    auto byte = [](float v) { return int(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X%02X", byte(c.r), byte(c.g), byte(c.b), byte(c.a));
    return buffer;
}

engine::OrderedJson DumpTree(Element& root, bool inScene)
{
    // The lambda calls itself through the reference it captures, so it must not outlive this call.
    std::function<engine::OrderedJson(Element&)> one = [&](Element& e) {
        engine::OrderedJson node = engine::OrderedJson::object();
        node["name"] = e.Name();
        node["path"] = PathOf(e);
        const Rect r = ScreenRect(e);
        node["rect"] = {{"x", Round2(r.x)}, {"y", Round2(r.y)}, {"width", Round2(r.width)}, {"height", Round2(r.height)}};
        // For a canvas out of the scene, the whole tree is reported as neither active nor
        // tappable, though its rectangles and texts are still written.
        node["active"] = inScene && e.ActiveInHierarchy();
        float alpha = FadeGroup::AlphaOf(e);
        if (const auto* g = e.Get<Graphic>()) {
            // The groups' fade times the graphic's own alpha: 0.5 and 0.5 are reported as 0.25.
            alpha *= g->color.a;
        }
        node["alpha"] = Round2(alpha);
        node["tappable"] = inScene && Tappable(e);
        if (auto* t = e.Get<Text>()) {
            node["text"] = Shown(*t);
            // The face by its resource name, without the folder ("Onest-Medium").
            std::string face = t->settings.font ? t->settings.font->Name() : "";
            // Without a slash, `npos` + 1 wraps to 0 and the whole name is kept.
            face = face.substr(face.find_last_of('/') + 1);
            node["font"] = face;
            node["size"] = t->settings.size;
            node["color"] = Hex(t->color);
        }
        if (const auto* image = e.Get<Image>()) {
            node["imageColor"] = Hex(image->color);
        }
        if (e.ChildCount() > 0) {
            engine::OrderedJson children = engine::OrderedJson::array();
            for (const auto& child : e.Children()) {
                children.push_back(one(*child));
            }
            node["children"] = std::move(children);
        }
        return node;
    };
    return one(root);
}

engine::OrderedJson Dump()
{
    engine::OrderedJson out = engine::OrderedJson::object();
    // Without an active interface both keys are absent; with one but no open dialog, "dialog" is
    // null.
    if (AppUI* ui = AppUI::Active()) {
        out["screen"] = std::string(AppUI::ScreenName(ui->Current()));
        out["dialog"] = ui->OpenDialogName().empty() ? engine::OrderedJson(nullptr) : engine::OrderedJson(ui->OpenDialogName());
    }
    engine::OrderedJson canvases = engine::OrderedJson::array();
    for (Canvas* canvas : Canvas::ByTapOrder()) {
        engine::OrderedJson c = engine::OrderedJson::object();
        c["mode"] = canvas->GetMode() == Canvas::Mode::ScreenOverlay ? "screen" : "world";
        c["sortingOrder"] = canvas->sortingOrder;
        c["root"] = DumpTree(canvas->Root(), canvas->InScene());
        canvases.push_back(std::move(c));
    }
    out["canvases"] = std::move(canvases);
    return out;
}

bool WriteDump(const std::filesystem::path& path, std::string* error)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    // Invalid UTF-8 in a text is replaced instead of making `dump` throw; other non-ASCII
    // characters are written as they are.
    file << Dump().dump(1, ' ', false, engine::OrderedJson::error_handler_t::replace) << '\n';
    // Flushed before the check so that errors in buffered output show up. A file that failed to
    // open is caught by the same check.
    file.flush();
    if (!file) {
        if (error) {
            *error = "cannot write the file";
        }
        return false;
    }
    return true;
}

Element* FindTappable(std::string_view name)
{
    for (Element* root : Roots()) {
        Element* found = nullptr;
        Walk(*root, [&](Element& e) {
            if (found || !Tappable(e)) {
                return;
            }
            const std::string path = PathOf(e);
            // The match must begin at a path step: "Bar/Save" fits "Root/Bar/Save" but not
            // "Root/TopBar/Save". The size test comes first so that the index below cannot wrap.
            const bool tail = path.size() > name.size() && path.ends_with(name) &&
                              path[path.size() - name.size() - 1] == '/';
            if (e.Name() == name || tail) {
                found = &e;
            }
        });
        if (found) {
            return found;
        }
    }
    return nullptr;
}

// Turns no-break and narrow no-break spaces into ordinary ones, so a text typed with plain spaces
// matches. They take two and three bytes in UTF-8, so the string shrinks as it goes.
std::string PlainSpaces(std::string_view text)
{
    std::string out(text);
    for (const std::string_view space : {"\u00a0", "\u202f"}) {
        for (std::size_t at = out.find(space); at != std::string::npos; at = out.find(space, at + 1)) {
            out.replace(at, space.size(), " ");
        }
    }
    return out;
}

Element* FindTappableByText(std::string_view wanted)
{
    const std::string text = PlainSpaces(wanted);
    // The exact pass covers all canvases before partial matches are tried, so "Save" on a lower
    // canvas wins over "Save all" on an upper one.
    for (const bool exact : {true, false}) {
        for (Element* root : Roots()) {
            Element* found = nullptr;
            Walk(*root, [&](Element& e) {
                const Text* t = found ? nullptr : e.Get<Text>();
                if (!t || !Visible(e)) {
                    return;
                }
                const std::string shown = PlainSpaces(Shown(*t));
                if (exact ? shown != text : shown.find(text) == std::string::npos) {
                    return;
                }
                // The text is often just a label, so the nearest tappable ancestor is returned,
                // starting with the text itself. If there is none, the search goes on to the next
                // text.
                for (Element* p = &e; p; p = p->Parent()) {
                    if (Tappable(*p)) {
                        found = p;
                        return;
                    }
                }
            });
            if (found) {
                return found;
            }
        }
    }
    return nullptr;
}

std::vector<std::string> VisibleTexts()
{
    std::vector<std::string> texts;
    for (Element* root : Roots()) {
        Walk(*root, [&](Element& e) {
            // Unlike the search by text, this needs no tappable ancestor, and special spaces are
            // left as they are.
            if (const Text* t = e.Get<Text>(); t && !t->text.empty() && Visible(e)) {
                texts.push_back(Shown(*t));
            }
        });
    }
    return texts;
}

Vec2 CentrePixel(const Element& e)
{
    const Rect r = ScreenRect(e);
    const Element& root = RootOf(e);
    float scale = 1;
    // The scale belongs to the canvas that owns this root; if none matches, it stays 1. A centre
    // at (180, 320) with scale 3 gives pixel (540, 960), counted from the lower left.
    for (Canvas* canvas : Canvas::ByTapOrder()) {
        if (&canvas->Root() == &root) {
            scale = canvas->ScaleFactor();
        }
    }
    return {r.Center().x * scale, r.Center().y * scale};
}

} // namespace kavero::UiTreeDump
