#include "engine/canvas/event_system.h"
#include "engine/canvas/image.h"
#include "engine/canvas/input_field.h"
#include "engine/canvas/slider.h"

#include <gtest/gtest.h>

namespace engine::canvas {
namespace {

struct Controls : ::testing::Test {
    Canvas canvas;
    EventSystem events;
    static Vec2 Pixel(float x, float y) { return {540 + x, 960 + y}; }
    void Tap(Vec2 p)
    {
        events.PointerDown(p);
        events.PointerUp(p);
    }
    Element* Box(Element& parent, const char* name, Vec2 center, Vec2 size)
    {
        Element* e = parent.AddChild(name);
        e->SetAnchoredPosition(center);
        e->SetSizeDelta(size);
        e->Add<Image>();
        return e;
    }
};

TEST_F(Controls, ButtonTintsItsGraphicByState)
{
    Element* e = Box(canvas.Root(), "button", {0, 0}, {200, 100});
    auto& button = e->Add<Button>();
    button.colors.pressed = {0.82f, 0.83f, 0.86f, 1};
    button.colors.disabled = {1, 1, 1, 0.4f};
    auto* image = e->Get<Image>();
    canvas.Update(0.016f);
    EXPECT_EQ(image->Tint(), Color::White());

    events.PointerDown(Pixel(0, 0));
    EXPECT_EQ(button.CurrentState(), Selectable::State::Pressed);
    for (int i = 0; i < 20; ++i) {
        canvas.Update(0.016f);
    }
    EXPECT_NEAR(image->Tint().r, 0.82f, 1e-4);
    events.PointerUp(Pixel(0, 0));
    EXPECT_EQ(button.CurrentState(), Selectable::State::Selected);

    button.interactable = false;
    canvas.Update(0);     // the fade starts
    canvas.Update(0.05f); // half-way through it
    EXPECT_GT(image->Tint().a, 0.4f);
    EXPECT_LT(image->Tint().a, 1.0f);
    canvas.Update(0.1f);
    EXPECT_NEAR(image->Tint().a, 0.4f, 1e-4);
}

TEST_F(Controls, SliderFollowsTapsAndDragsInItsSlideArea)
{
    Element* e = Box(canvas.Root(), "slider", {0, 0}, {600, 80});
    Element* area = e->AddChild("Handle Slide Area");
    area->SetAnchors({0, 0}, {1, 1});
    area->SetOffsetMin({24, 0});
    area->SetOffsetMax({-24, 0});
    Element* handle = Box(*area, "Handle", {0, 0}, {48, 0});
    Element* fillArea = e->AddChild("Fill Area");
    fillArea->SetAnchors({0, 0}, {1, 1});
    Element* fill = Box(*fillArea, "Fill", {0, 0}, {0, 0});
    auto& slider = e->Add<Slider>();
    slider.handleRect = handle;
    slider.fillRect = fill;
    slider.minValue = 0;
    slider.maxValue = 10;
    slider.wholeNumbers = true;
    std::vector<float> seen;
    slider.onValueChanged = [&](float v) {
        seen.push_back(v);
    };

    // The slide area runs from x = −276 to 276.
    Tap(Pixel(-276 + 552 * 0.31f, 0));
    EXPECT_FLOAT_EQ(slider.Value(), 3);
    EXPECT_FLOAT_EQ(handle->AnchorMin().x, 0.3f);
    EXPECT_FLOAT_EQ(fill->AnchorMax().x, 0.3f);
    events.PointerDown(Pixel(0, 0));
    events.PointerMove(Pixel(200, 0));
    events.PointerMove(Pixel(400, 0));
    events.PointerUp(Pixel(400, 0));
    EXPECT_FLOAT_EQ(slider.Value(), 10);
    EXPECT_EQ(seen, (std::vector<float>{3, 5, 9, 10}));
    slider.SetValue(42);
    EXPECT_FLOAT_EQ(slider.Value(), 10);
}

struct Field : Controls {
    InputField* field = nullptr;
    std::vector<std::string> ended;

    void SetUp() override
    {
        Element* e = Box(canvas.Root(), "field", {0, 0}, {500, 100});
        Element* text = e->AddChild("Text");
        text->SetAnchors({0, 0}, {1, 1});
        text->SetSizeDelta({0, 0});
        auto& t = text->Add<Text>();
        t.settings.font = Font::Load("Fonts/NotoSans-Regular");
        t.settings.size = 40;
        Element* hint = e->AddChild("Placeholder");
        auto& placeholder = hint->Add<Text>();
        field = &e->Add<InputField>();
        field->textComponent = &t;
        field->placeholder = &placeholder;
        field->onEndEdit = [this](const std::string& s) {
            ended.push_back(s);
        };
    }
};

TEST_F(Field, ContentRulesAndLimitFilterTypedText)
{
    struct Case {
        InputField::Content content;
        int limit;
        const char* typed;
        const char* result;
    };
    const Case cases[] = {
        {InputField::Content::Standard, 0, "Piens 2,5%", "Piens 2,5%"},
        {InputField::Content::IntegerNumber, 0, "12a-3", "123"},
        {InputField::Content::IntegerNumber, 0, "-12", "-12"},
        {InputField::Content::DecimalNumber, 0, "1.2.3", "1.23"},
        {InputField::Content::DecimalNumber, 0, "3,5,", "3,5"},
        {InputField::Content::DecimalNumber, 0, "x4.5g", "4.5"},
        {InputField::Content::Standard, 3, "Ābols", "Ābo"},
        {InputField::Content::Standard, 0, "a\nb", "ab"},
    };
    for (const Case& c : cases) {
        field->EndEdit();
        field->SetText("");
        field->content = c.content;
        field->characterLimit = c.limit;
        field->Focus();
        field->InsertText(c.typed);
        EXPECT_EQ(field->Value(), c.result) << c.typed;
    }
}

TEST_F(Field, EditingKeysFocusAndEndOfEditing)
{
    EXPECT_TRUE(field->placeholder->Owner().ActiveSelf());
    field->InsertText("ignored"); // not focused
    EXPECT_EQ(field->Value(), "");

    Tap(Pixel(0, 0));
    ASSERT_TRUE(field->IsFocused());
    field->InsertText("sāls");
    EXPECT_FALSE(field->placeholder->Owner().ActiveSelf());
    field->Key(EditKey::Backspace);
    EXPECT_EQ(field->Value(), "sāl");
    field->Key(EditKey::Left);
    field->Key(EditKey::Left);
    field->InsertText("X");
    EXPECT_EQ(field->Value(), "sXāl");
    field->Key(EditKey::Delete);
    EXPECT_EQ(field->Value(), "sXl");
    field->Key(EditKey::SelectAll);
    EXPECT_EQ(field->Selection(), (std::pair<int, int>{0, 3}));
    field->InsertText("cukurs");
    EXPECT_EQ(field->Value(), "cukurs");
    field->Key(EditKey::Enter);
    EXPECT_FALSE(field->IsFocused());
    EXPECT_EQ(ended, (std::vector<std::string>{"cukurs"}));

    // A tap elsewhere ends editing too.
    Tap(Pixel(0, 0));
    EXPECT_TRUE(field->IsFocused());
    Tap(Pixel(0, 600));
    EXPECT_FALSE(field->IsFocused());
    EXPECT_EQ(ended.size(), 2u);
}

} // namespace
} // namespace engine::canvas
