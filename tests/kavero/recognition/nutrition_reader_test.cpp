#include "kavero/recognition/nutrition_reader.h"
#include "support/test_env.h"

#include <algorithm>
#include <deque>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <string_view>

namespace kavero {
namespace {

using Box = PackageRecognition::TextBox;

/// Lines one under the other, each the full width, in the order given.
std::vector<Box> Lines(std::initializer_list<const char*> texts)
{
    std::vector<Box> boxes;
    float y = 0.05f;
    for (const char* text : texts) {
        boxes.push_back({u'L', {0.05f, y, 0.9f, 0.05f}, text});
        y += 0.07f;
    }
    return boxes;
}

TEST(NutritionReader, AFullEnglishTable)
{
    const auto r = NutritionReader::Read(
        Lines({"Energy 1046 kJ / 250 kcal", "Fat 9,5 g", "of which saturates 3.1 g", "Carbohydrate 30 g",
               "of which sugars 12 g", "Fibre 2 g", "Protein 6.4 g", "Salt 0,8 g"}));
    EXPECT_FLOAT_EQ(r.EnergyKj, 1046);
    EXPECT_FLOAT_EQ(r.EnergyKcal, 250);
    EXPECT_FLOAT_EQ(r.Fat, 9.5f);
    EXPECT_FLOAT_EQ(r.SaturatedFat, 3.1f);
    EXPECT_FLOAT_EQ(r.Carbs, 30);
    EXPECT_FLOAT_EQ(r.Sugars, 12);
    EXPECT_FLOAT_EQ(r.Fiber, 2);
    EXPECT_FLOAT_EQ(r.Protein, 6.4f);
    EXPECT_FLOAT_EQ(r.Salt, 0.8f);
    EXPECT_EQ(r.Found(), 7);
    EXPECT_FALSE(r.PerMl);
}

TEST(NutritionReader, RowsOneByOne)
{
    using R = NutritionReader::Result;
    struct Case {
        std::vector<Box> lines;
        float R::*field;
        float expected;
    };
    const Case cases[] = {
        {Lines({"of which saturated fat 3.1 g", "Fat 9 g"}), &R::SaturatedFat, 3.1f},
        {Lines({"of which saturated fat 3.1 g", "Fat 9 g"}), &R::Fat, 9},
        {Lines({"Carbohydrate 30 g of which sugars 12 g"}), &R::Sugars, 12},
        {Lines({"Carbohydrate 30 g of which sugars 12 g"}), &R::Carbs, -1},
        {Lines({"Energy 1046 kJ"}), &R::EnergyKcal, 250},
        {Lines({"Energy 250 kcal"}), &R::EnergyKj, 1046},
        {Lines({"Energy 250 kcal"}), &R::EnergyKcal, 250},
        {Lines({"Energy", "Energy 100 kJ"}), &R::EnergyKj, 100},
        {Lines({"Энергетическая ценность 1046 кДж / 250 ККАЛ"}), &R::EnergyKcal, 250},
        {Lines({"Salt <0.01 g"}), &R::Salt, 0.01f},
        {Lines({"Protein 1200 g"}), &R::Protein, -1},
        {Lines({"Protein 1200 g", "Protein 7 g"}), &R::Protein, 7},
        {Lines({"Protein g", "Protein 7 g"}), &R::Protein, 7},
        {Lines({"Sugars 5 g", "Sugars 9 g"}), &R::Sugars, 5},
        {Lines({"Ogļhidrāti 30 g"}), &R::Carbs, 30},
        {Lines({"Sól 0,5 g"}), &R::Salt, 0.5f},
        {Lines({"Eiweiß 6 g"}), &R::Protein, 6},
        {Lines({"Белки 6,4 г"}), &R::Protein, 6.4f},
        {Lines({"Sāls 1,2 g"}), &R::Salt, 1.2f},
        {Lines({"Matières grasses 4 g"}), &R::Fat, 4},
    };
    for (const Case& c : cases) {
        const auto r = NutritionReader::Read(c.lines);
        EXPECT_FLOAT_EQ(r.*c.field, c.expected) << c.lines.front().Text;
    }
}

TEST(NutritionReader, ValueColumnsBesideTheName)
{
    // 'Fat' at the left, '9.5 g' at the right on the same height; a value a line lower is not joined.
    const std::vector<Box> beside = {{u'L', {0.05f, 0.30f, 0.20f, 0.05f}, "Fat"},
                                     {u'L', {0.60f, 0.31f, 0.15f, 0.05f}, "9.5 g"}};
    EXPECT_FLOAT_EQ(NutritionReader::Read(beside).Fat, 9.5f);
    const std::vector<Box> lower = {{u'L', {0.05f, 0.30f, 0.20f, 0.05f}, "Fat"},
                                    {u'L', {0.60f, 0.331f, 0.15f, 0.05f}, "9.5 g"}};
    EXPECT_FLOAT_EQ(NutritionReader::Read(lower).Fat, -1);
    // Columns are joined left to right whatever order the recogniser gave them in.
    const std::vector<Box> columns = {{u'L', {0.05f, 0.30f, 0.20f, 0.05f}, "Energy"},
                                      {u'L', {0.75f, 0.30f, 0.15f, 0.05f}, "kcal"},
                                      {u'L', {0.60f, 0.30f, 0.10f, 0.05f}, "250"},
                                      {u'E', {0.05f, 0.30f, 0.20f, 0.05f}, "kJ 1000"}};
    const auto r = NutritionReader::Read(columns);
    EXPECT_FLOAT_EQ(r.EnergyKcal, 250);
    EXPECT_FLOAT_EQ(r.EnergyKj, 1046);
}

TEST(NutritionReader, PerMlAndEmpty)
{
    EXPECT_TRUE(NutritionReader::Read(Lines({"Uzturvērtība 100 ml", "Tauki 1 g"})).PerMl);
    EXPECT_TRUE(NutritionReader::Read(Lines({"per 100ml"})).PerMl);
    const auto empty = NutritionReader::Read({});
    EXPECT_EQ(empty.Found(), 0);
    EXPECT_FALSE(empty.PerMl);
    EXPECT_FLOAT_EQ(empty.EnergyKj, -1);
}

/// A photographed table as the recogniser returns it: per row a line box over its words, each word
/// with its own box. A row is its height and its words with their left edges.
struct Word {
    float x;
    const char* text;
};
struct TableRow {
    float y;
    std::vector<Word> words;
};

std::vector<Box> Table(const std::vector<TableRow>& rows)
{
    std::vector<Box> boxes;
    for (const TableRow& row : rows) {
        std::string text;
        float right = 0;
        for (const Word& word : row.words) {
            text += (text.empty() ? "" : " ") + std::string(word.text);
            right = std::max(right, word.x + 0.012f * static_cast<float>(std::string_view(word.text).size()));
        }
        const float left = row.words.front().x;
        boxes.push_back({u'L', {left, row.y, right - left, 0.03f}, text});
        for (const Word& word : row.words) {
            boxes.push_back(
                {u'E',
                 {word.x, row.y, 0.012f * static_cast<float>(std::string_view(word.text).size()), 0.03f},
                 word.text});
        }
    }
    return boxes;
}

/// The same boxes in a frame that shows the table turned by a quarter, its text running downwards.
std::vector<Box> TurnedClockwise(std::vector<Box> boxes)
{
    for (Box& box : boxes) {
        const auto b = box.Box;
        box.Box = {1 - (b.Y + b.Height), b.X, b.Height, b.Width};
    }
    return boxes;
}

// Per-portion column first, per 100 g second, as on many French packs.
const std::vector<TableRow> PortionFirst = {
    {0.05f,
     {{0.05f, "Valeurs"},
      {0.40f, "Pour"},
      {0.46f, "une"},
      {0.50f, "portion"},
      {0.60f, "de"},
      {0.63f, "40"},
      {0.66f, "g"},
      {0.80f, "Pour"},
      {0.86f, "100"},
      {0.91f, "g"}}},
    {0.10f,
     {{0.05f, "Énergie"},
      {0.45f, "524"},
      {0.50f, "kJ"},
      {0.53f, "/"},
      {0.56f, "125"},
      {0.60f, "kcal"},
      {0.78f, "1309"},
      {0.84f, "kJ"},
      {0.87f, "/"},
      {0.89f, "312"},
      {0.93f, "kcal"}}},
    {0.15f,
     {{0.05f, "Matières"}, {0.16f, "grasses"}, {0.50f, "4,4"}, {0.54f, "g"}, {0.86f, "11"}, {0.90f, "g"}}},
    {0.20f,
     {{0.05f, "dont"}, {0.10f, "saturés"}, {0.50f, "1,0"}, {0.54f, "g"}, {0.86f, "2,4"}, {0.90f, "g"}}},
    {0.25f, {{0.05f, "Glucides"}, {0.50f, "18"}, {0.54f, "g"}, {0.86f, "44"}, {0.90f, "g"}}},
    {0.30f, {{0.05f, "dont"}, {0.10f, "sucres"}, {0.50f, "8,0"}, {0.54f, "g"}, {0.86f, "20"}, {0.90f, "g"}}},
    {0.35f, {{0.05f, "Fibres"}, {0.50f, "0,9"}, {0.54f, "g"}, {0.86f, "2,3"}, {0.90f, "g"}}},
    {0.40f, {{0.05f, "Protéines"}, {0.50f, "3,2"}, {0.54f, "g"}, {0.86f, "8,0"}, {0.90f, "g"}}},
    {0.45f, {{0.05f, "Sel"}, {0.50f, "0,16"}, {0.56f, "g"}, {0.86f, "0,39"}, {0.92f, "g"}}},
};

void ExpectPortionFirstPer100(const NutritionReader::Result& r)
{
    EXPECT_FLOAT_EQ(r.EnergyKj, 1309);
    EXPECT_FLOAT_EQ(r.EnergyKcal, 312);
    EXPECT_FLOAT_EQ(r.Fat, 11);
    EXPECT_FLOAT_EQ(r.SaturatedFat, 2.4f);
    EXPECT_FLOAT_EQ(r.Carbs, 44);
    EXPECT_FLOAT_EQ(r.Sugars, 20);
    EXPECT_FLOAT_EQ(r.Fiber, 2.3f);
    EXPECT_FLOAT_EQ(r.Protein, 8);
    EXPECT_FLOAT_EQ(r.Salt, 0.39f);
}

TEST(NutritionReaderPhoto, TheColumnUnderItsHundredGramHeading)
{
    ExpectPortionFirstPer100(NutritionReader::Read(Table(PortionFirst)));
}

TEST(NutritionReaderPhoto, ATableTurnedByAQuarter)
{
    ExpectPortionFirstPer100(NutritionReader::Read(TurnedClockwise(Table(PortionFirst))));
}

TEST(NutritionReaderPhoto, HundredGramsFirstAndABracketedHundredMlInTheOtherHeading)
{
    // The kJ and kcal of one cell on two lines, the name beside the first one; units glued to the
    // numbers, and a glued "g" read as a 9 ("4,49", "27,39").
    const auto r = NutritionReader::Read(Table({
        {0.05f,
         {{0.05f, "Valeurs"}, {0.40f, "100g"}, {0.60f, "2"}, {0.62f, "g"}, {0.65f, "(100"}, {0.71f, "ml)"}}},
        {0.10f, {{0.05f, "Énergie"}, {0.40f, "928"}, {0.45f, "kJ"}, {0.62f, "19"}, {0.66f, "kJ"}}},
        {0.14f, {{0.40f, "221"}, {0.45f, "kcal"}, {0.62f, "5"}, {0.66f, "kcal"}}},
        {0.20f, {{0.05f, "Matières"}, {0.16f, "grasses"}, {0.40f, "8,9g"}, {0.62f, "0,2g"}}},
        {0.25f, {{0.05f, "dont"}, {0.10f, "saturés"}, {0.40f, "4,49"}, {0.62f, "0,1g"}}},
        {0.30f, {{0.05f, "Glucides"}, {0.40f, "27,39"}, {0.62f, "0,5g"}}},
        {0.35f, {{0.05f, "Fibres"}, {0.40f, "05g"}, {0.62f, "00g"}}},
        {0.40f, {{0.05f, "Sel"}, {0.40f, "48,9g"}, {0.62f, "0,97g"}}},
        {0.45f, {{0.05f, "Protéines"}, {0.40f, "79"}, {0.62f, "0,2g"}}},
    }));
    EXPECT_FLOAT_EQ(r.EnergyKj, 928);
    EXPECT_FLOAT_EQ(r.EnergyKcal, 221);
    EXPECT_FLOAT_EQ(r.Fat, 8.9f);
    EXPECT_FLOAT_EQ(r.SaturatedFat, 4.4f);
    EXPECT_FLOAT_EQ(r.Carbs, 27.3f);
    EXPECT_FLOAT_EQ(r.Fiber, 0.5f);
    EXPECT_FLOAT_EQ(r.Salt, 48.9f);
    // "79" is "7g", but 7 g in 100 g would be 0,14 g in the portion of 2 g that the other rows give,
    // not the 0,2 g printed there: a misreading ("7,7g"), left out.
    EXPECT_FLOAT_EQ(r.Protein, -1);
}

/// The same table as the recogniser gives it in its sparse mode: every word a line of its own.
std::vector<Box> WordByWord(const std::vector<Box>& boxes)
{
    std::vector<Box> out;
    for (const Box& box : boxes) {
        if (box.Kind == u'E') {
            out.push_back({u'L', box.Box, box.Text});
            out.push_back(box);
        }
    }
    return out;
}

/// The same boxes on a photo held at a slight angle: each word lower the farther right it stands.
std::vector<Box> Skewed(std::vector<Box> boxes, float slope)
{
    for (Box& box : boxes) {
        box.Box.Y += box.Box.X * slope;
    }
    return boxes;
}

TEST(NutritionReaderPhoto, RowsFoundByTheirHeight)
{
    const struct {
        const char* name;
        std::vector<Box> boxes;
    } cases[] = {
        {"word by word", WordByWord(Table(PortionFirst))},
        {"skewed", Skewed(Table(PortionFirst), 0.02f)},
        {"skewed word by word", WordByWord(Skewed(Table(PortionFirst), -0.02f))},
        // Held at an angle: a row drops by more than a row's height from its name to its last value,
        // and only the recogniser's lines, which follow the print, keep the cells in their rows.
        {"held at an angle", Skewed(Table(PortionFirst), 0.08f)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectPortionFirstPer100(NutritionReader::Read(c.boxes));
    }
}

TEST(NutritionReaderPhoto, TablesOfOtherLanguagesAndLayouts)
{
    using R = NutritionReader::Result;
    struct Case {
        const char* name;
        std::vector<TableRow> rows;
        std::vector<std::pair<float R::*, float>> expected;
    };
    const Case cases[] = {
        {"Dutch, per 100 g then per portion and %RI",
         {{0.05f, {{0.05f, "Voedingswaarde"}, {0.40f, "per"}, {0.45f, "100"}, {0.50f, "g"}, {0.62f, "per"},
                   {0.67f, "portie"}, {0.85f, "%RI*"}}},
          {0.10f, {{0.05f, "Energie"}, {0.42f, "1509"}, {0.48f, "kJ"}, {0.64f, "453"}, {0.70f, "kJ"}, {0.86f, "18%"}}},
          {0.14f, {{0.42f, "360"}, {0.48f, "kcal"}, {0.64f, "108"}, {0.70f, "kcal"}}},
          {0.20f, {{0.05f, "Vetten"}, {0.44f, "12"}, {0.48f, "g"}, {0.64f, "3,6"}, {0.68f, "g"}, {0.86f, "5%"}}},
          {0.25f, {{0.05f, "waarvan"}, {0.14f, "verzadigde"}, {0.25f, "vetzuren"}, {0.44f, "4,5"}, {0.48f, "g"},
                   {0.64f, "1,4"}, {0.68f, "g"}, {0.86f, "7%"}}},
          {0.30f, {{0.05f, "Koolhydraten"}, {0.44f, "55"}, {0.48f, "g"}, {0.64f, "17"}, {0.68f, "g"}, {0.86f, "6%"}}},
          {0.35f, {{0.05f, "waarvan"}, {0.14f, "suikers"}, {0.44f, "21"}, {0.48f, "g"}, {0.64f, "6,3"}, {0.68f, "g"}}},
          {0.40f, {{0.05f, "Eiwitten"}, {0.44f, "6,1"}, {0.48f, "g"}, {0.64f, "1,8"}, {0.68f, "g"}}},
          {0.45f, {{0.05f, "Zout"}, {0.44f, "<0,01"}, {0.48f, "g"}, {0.64f, "<0,01"}, {0.68f, "g"}}}},
         {{&R::EnergyKj, 1509}, {&R::EnergyKcal, 360}, {&R::Fat, 12}, {&R::SaturatedFat, 4.5f},
          {&R::Carbs, 55}, {&R::Sugars, 21}, {&R::Protein, 6.1f}, {&R::Salt, 0.01f}}},
        {"Croatian and Serbian names, sodium instead of salt",
         {{0.05f, {{0.05f, "Hranjiva"}, {0.20f, "vrijednost"}, {0.60f, "100"}, {0.65f, "g"}}},
          {0.10f, {{0.05f, "Energija"}, {0.60f, "1128kJ/270kcal"}}},
          {0.15f, {{0.05f, "Masti"}, {0.62f, "14,7"}, {0.68f, "g"}}},
          {0.20f, {{0.05f, "zasićene"}, {0.17f, "masne"}, {0.27f, "kiseline"}, {0.62f, "1,2"}, {0.68f, "g"}}},
          {0.25f, {{0.05f, "Ugljikohidrati"}, {0.62f, "20,9"}, {0.68f, "g"}}},
          {0.30f, {{0.05f, "šećeri"}, {0.62f, "2,8"}, {0.68f, "g"}}},
          {0.35f, {{0.05f, "Bjelančevine"}, {0.62f, "11,8"}, {0.68f, "g"}}},
          {0.40f, {{0.05f, "Natrium"}, {0.62f, "0,28"}, {0.68f, "g"}}}},
         {{&R::EnergyKj, 1128}, {&R::EnergyKcal, 270}, {&R::Fat, 14.7f}, {&R::SaturatedFat, 1.2f},
          {&R::Carbs, 20.9f}, {&R::Sugars, 2.8f}, {&R::Protein, 11.8f}, {&R::Salt, 0.7f}}},
        {"dotted leaders, the g read as a word of its own 9",
         {{0.05f, {{0.05f, "Valeurs"}, {0.60f, "Pour"}, {0.66f, "100"}, {0.71f, "g"}}},
          {0.10f, {{0.05f, "Fibres......"}, {0.62f, "......2,3"}, {0.70f, "9"}}},
          {0.15f, {{0.05f, "Sel"}, {0.20f, "................"}, {0.62f, "0,39"}, {0.68f, "9"}}}},
         {{&R::Fiber, 2.3f}, {&R::Salt, 0.39f}}},
        {"a portion's heading over the first column, the 100 g heading unread",
         {{0.05f, {{0.05f, "Valeurs"}, {0.40f, "Par"}, {0.45f, "portion"}, {0.55f, "(30"}, {0.60f, "g)"},
                   {0.70f, "P0ur"}, {0.76f, "1oo"}, {0.81f, "g"}}},
          {0.10f, {{0.05f, "Matières"}, {0.16f, "grasses"}, {0.45f, "3,0g"}, {0.75f, "10g"}}},
          {0.15f, {{0.05f, "Glucides"}, {0.45f, "14g"}, {0.75f, "47g"}}},
          {0.20f, {{0.05f, "Sel"}, {0.45f, "0,1g"}, {0.75f, "0,19g"}}}},
         {{&R::Fat, 10}, {&R::Carbs, 47}, {&R::Salt, 0.19f}}},
        {"a portion's heading \"(100 ml)\" that lost its bracket, over the first column",
         {{0.05f, {{0.05f, "Valeurs"}, {0.40f, "2"}, {0.42f, "g"}, {0.45f, "100"}, {0.50f, "ml)"}, {0.65f, "100g"}}},
          {0.10f, {{0.05f, "Protéines"}, {0.45f, "0,2g"}, {0.65f, "7,7g"}}},
          {0.15f, {{0.05f, "Sel"}, {0.45f, "0,97g"}, {0.65f, "48,9g"}}}},
         {{&R::Protein, 7.7f}, {&R::Salt, 48.9f}}},
        {"a unit read as a last digit: hundredths of a gram only for salt",
         {{0.05f, {{0.05f, "Typical"}, {0.40f, "per"}, {0.45f, "100g"}}},
          {0.10f, {{0.05f, "Fat"}, {0.45f, "2,94"}}},
          {0.15f, {{0.05f, "Fibre"}, {0.45f, "3,17"}}},
          {0.20f, {{0.05f, "Protein"}, {0.45f, "0,25"}}},
          {0.25f, {{0.05f, "Salt"}, {0.45f, "1,25"}}}},
         {{&R::Fat, 2.9f}, {&R::Fiber, 3.1f}, {&R::Protein, 0.25f}, {&R::Salt, 1.25f}}},
        {"the g of whole numbers read as a 9 all down the column",
         {{0.05f, {{0.05f, "Srednia"}, {0.40f, "100"}, {0.45f, "g"}, {0.60f, "30"}, {0.65f, "g"}}},
          {0.10f, {{0.05f, "Tłuszcz"}, {0.40f, "179"}, {0.60f, "59"}}},
          {0.15f, {{0.05f, "Węglowodany"}, {0.40f, "659"}, {0.60f, "209"}}},
          {0.20f, {{0.05f, "cukry"}, {0.40f, "129"}, {0.60f, "49"}}}},
         {{&R::Fat, 17}, {&R::Carbs, 65}, {&R::Sugars, 12}}},
        {"the values set to the right of their heading, the portion's column far off",
         {{0.05f, {{0.05f, "Pour"}, {0.11f, "une"}, {0.16f, "portion"}, {0.74f, "Pour"}, {0.80f, "100"}, {0.84f, "g"}}},
          {0.10f, {{0.05f, "Glucides......"}, {0.40f, "18"}, {0.43f, "g"}, {0.90f, "44"}, {0.93f, "g"}}},
          {0.15f, {{0.05f, "dont"}, {0.10f, "sucres......"}, {0.40f, "8,0"}, {0.44f, "g"}, {0.90f, "20"}, {0.93f, "g"}}},
          {0.20f, {{0.05f, "Sel......."}, {0.40f, "0,16"}, {0.45f, "g"}, {0.89f, "0,39"}, {0.94f, "g"}}}},
         {{&R::Carbs, 44}, {&R::Sugars, 20}, {&R::Salt, 0.39f}}},
        {"a count after a number is no value",
         {{0.05f, {{0.05f, "Typical"}, {0.40f, "per"}, {0.45f, "100g"}}},
          {0.10f, {{0.05f, "Salt"}, {0.40f, "Approx."}, {0.45f, "10"}, {0.50f, "servings"}}}},
         {{&R::Salt, -1}}},
        {"traces in both columns",
         {{0.05f, {{0.05f, "Voedingswaarde"}, {0.40f, "per"}, {0.45f, "100"}, {0.50f, "g"}, {0.62f, "per"},
                   {0.67f, "portie"}}},
          {0.10f, {{0.05f, "Vetten"}, {0.44f, "21g"}, {0.64f, "6,3g"}}},
          {0.15f, {{0.05f, "Voedingsvezel"}, {0.44f, "sporen"}, {0.64f, "sporen"}}},
          {0.20f, {{0.05f, "Eiwitten"}, {0.44f, "14g"}, {0.64f, "4,2g"}}}},
         {{&R::Fat, 21}, {&R::Fiber, 0}, {&R::Protein, 14}}},
        {"a part's name run on to the line under its values",
         {{0.05f, {{0.05f, "Nutrition"}, {0.40f, "Per"}, {0.45f, "100g"}, {0.62f, "Per"}, {0.67f, "serving"}}},
          {0.10f, {{0.05f, "Fat"}, {0.45f, "15g"}, {0.65f, "4.5g"}}},
          {0.15f, {{0.05f, "of"}, {0.08f, "which"}, {0.45f, "6.1g"}, {0.65f, "1.8g"}}},
          {0.20f, {{0.07f, "saturates"}}},
          {0.25f, {{0.05f, "Carbohydrate"}, {0.45f, "48g"}, {0.65f, "14g"}}},
          {0.30f, {{0.05f, "of"}, {0.08f, "which"}, {0.14f, "sugars"}, {0.45f, "23g"}, {0.65f, "6.9g"}}}},
         {{&R::Fat, 15}, {&R::SaturatedFat, 6.1f}, {&R::Carbs, 48}, {&R::Sugars, 23}}},
        {"\"per 100 g\" over cells set to its left, farther from \"100 g\" than a column's reach",
         {{0.05f, {{0.05f, "Voedingswaarde"}, {0.40f, "per"}, {0.46f, "100"}, {0.52f, "g"}, {0.64f, "per"},
                   {0.69f, "portie"}}},
          {0.10f, {{0.05f, "Vetten"}, {0.40f, "29g"}, {0.64f, "8,7g"}}},
          {0.15f, {{0.05f, "Koolhydraten"}, {0.40f, "61g"}, {0.64f, "18g"}}},
          {0.20f, {{0.05f, "Eiwitten"}, {0.40f, "3,2g"}, {0.64f, "1,0g"}}}},
         {{&R::Fat, 29}, {&R::Carbs, 61}, {&R::Protein, 3.2f}}},
        {"a salt row that also prints sodium",
         {{0.05f, {{0.05f, "Typical"}, {0.40f, "per"}, {0.45f, "100g"}}},
          {0.10f, {{0.05f, "Sodium"}, {0.45f, "0,4g"}}},
          {0.15f, {{0.05f, "Salt"}, {0.45f, "1,1g"}}}},
         {{&R::Salt, 1.1f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = NutritionReader::Read(Table(c.rows));
        for (const auto& [field, value] : c.expected) {
            EXPECT_FLOAT_EQ(r.*field, value);
        }
    }
}

TEST(NutritionReaderPhoto, ValuesRightAfterTheirNamesWithoutColumns)
{
    // "Fat 0.5 g", "Protein 6.9 g": each value a word space after its name, wherever the name ends.
    std::deque<std::string> store; // the words, which the rows point into
    std::vector<TableRow> rows;
    for (const char* line : {"Nutrition per 100 g", "Energy 1580 kJ / 372 kcal", "Fat 0.5 g", "of which saturates 0.1 g",
                             "Carbohydrate 77 g", "of which sugars 46 g", "Protein 6.9 g", "Salt 0.07 g"}) {
        TableRow row{0.05f + 0.06f * static_cast<float>(rows.size()), {}};
        float x = 0.05f;
        std::istringstream words(line);
        for (std::string word; words >> word;) {
            store.push_back(word);
            row.words.push_back({x, store.back().c_str()});
            x += 0.012f * static_cast<float>(word.size() + 1);
        }
        rows.push_back(row);
    }
    const auto r = NutritionReader::Read(Table(rows));
    EXPECT_FLOAT_EQ(r.EnergyKj, 1580);
    EXPECT_FLOAT_EQ(r.EnergyKcal, 372);
    EXPECT_FLOAT_EQ(r.Fat, 0.5f);
    EXPECT_FLOAT_EQ(r.SaturatedFat, 0.1f);
    EXPECT_FLOAT_EQ(r.Carbs, 77);
    EXPECT_FLOAT_EQ(r.Sugars, 46);
    EXPECT_FLOAT_EQ(r.Protein, 6.9f);
    EXPECT_FLOAT_EQ(r.Salt, 0.07f);
}

TEST(NutritionReaderPhoto, NoValueWhereTheColumnIsUnknown)
{
    // Two values in a row, no heading over either, and no other row's value under them: neither is
    // taken; a row with a single value is sure.
    const auto r = NutritionReader::Read(Table({
        {0.10f, {{0.05f, "Fat"}, {0.40f, "9,5g"}, {0.60f, "2,1g"}}},
        {0.15f, {{0.05f, "Protein"}, {0.50f, "6,4g"}}},
    }));
    EXPECT_FLOAT_EQ(r.Fat, -1);
    EXPECT_FLOAT_EQ(r.Protein, 6.4f);
    // The only kJ of the energy row stands right of a number whose unit was not read: it may be the
    // portion's.
    const auto energy = NutritionReader::Read(Table({
        {0.10f, {{0.05f, "Energy"}, {0.40f, "1477"}, {0.46f, "4/4)"}, {0.60f, "470"}, {0.65f, "kJ"}}},
    }));
    EXPECT_FLOAT_EQ(energy.EnergyKj, -1);
}

TEST(NutritionReaderPhoto, GarbledNamesTakenFromTheRowsOrder)
{
    using R = NutritionReader::Result;
    // Polish table whose names the recogniser garbled in four rows; a footnote follows after a gap.
    const auto rows = [](bool extraRow) {
        std::vector<TableRow> table = {
            {0.05f, {{0.05f, "Srednia"}, {0.40f, "100"}, {0.45f, "g"}, {0.60f, "30"}, {0.65f, "g"}}},
            {0.10f, {{0.05f, "energetyczna"}, {0.40f, "458"}, {0.45f, "kcal"}, {0.60f, "137"}, {0.65f, "kcal"}}},
            {0.15f, {{0.05f, "ttusza"}, {0.40f, "17g"}, {0.60f, "5,1g"}}},
            {0.20f, {{0.05f, "nasycone"}, {0.40f, "2,0g"}, {0.60f, "0,6g"}}},
            {0.25f, {{0.05f, "Weglowodany"}, {0.40f, "65g"}, {0.60f, "19,5g"}}},
            {0.30f, {{0.05f, "cukry"}, {0.40f, "12g"}, {0.60f, "3,6g"}}},
            {0.35f, {{0.05f, "ети"}, {0.40f, "6,0g"}, {0.60f, "1,8g"}}},
            {0.40f, {{0.05f, "чао"}, {0.40f, "8,0g"}, {0.60f, "2,4g"}}},
            {0.45f, {{0.05f, "sa"}, {0.40f, "2,0g"}, {0.60f, "0,6g"}}},
            {0.60f, {{0.05f, "(8400"}, {0.12f, "kJ"}, {0.40f, "2000"}, {0.45f, "kcal)"}}},
        };
        if (extraRow) {
            // A row more than names are missing: which one is which is no longer sure.
            table.insert(table.begin() + 3, {0.175f, {{0.05f, "jednonienas"}, {0.40f, "9,0g"}, {0.60f, "2,7g"}}});
            table.insert(table.end() - 1, {0.50f, {{0.05f, "skrobia"}, {0.40f, "40g"}, {0.60f, "12g"}}});
        }
        return Table(table);
    };
    const auto r = NutritionReader::Read(rows(false));
    for (const auto& [field, value] : std::vector<std::pair<float R::*, float>>{
             {&R::Fat, 17}, {&R::SaturatedFat, 2}, {&R::Carbs, 65}, {&R::Fiber, 6}, {&R::Protein, 8}, {&R::Salt, 2}}) {
        EXPECT_FLOAT_EQ(r.*field, value);
    }
    const auto unsure = NutritionReader::Read(rows(true));
    EXPECT_FLOAT_EQ(unsure.Fat, -1);
    EXPECT_FLOAT_EQ(unsure.Fiber, -1);
    EXPECT_FLOAT_EQ(unsure.Salt, -1);
    EXPECT_FLOAT_EQ(unsure.SaturatedFat, 2);
}

TEST(NutritionReaderPhoto, EnergyOverTwoRowsWithItsNameOnBothAndAJReadAsABracket)
{
    const auto r = NutritionReader::Read(Table({
        {0.05f, {{0.05f, "Średnia"}, {0.40f, "100"}, {0.44f, "g"}, {0.60f, "30"}, {0.64f, "g"}}},
        {0.09f, {{0.05f, "Wartość"}, {0.40f, "1928k]"}, {0.60f, "578kJ"}}},
        {0.12f, {{0.05f, "energetyczna"}, {0.40f, "458kcal"}, {0.60f, "137"}, {0.64f, "kcal"}}},
        {0.16f, {{0.05f, "Tłuszcz"}, {0.40f, "17g"}, {0.60f, "5,1g"}}},
        {0.20f, {{0.05f, "Białko"}, {0.40f, "8,0g"}, {0.60f, "2,4g"}}},
        {0.24f, {{0.05f, "Sól"}, {0.40f, "2,0g"}, {0.60f, "0,6g"}}},
    }));
    EXPECT_FLOAT_EQ(r.EnergyKj, 1928);
    EXPECT_FLOAT_EQ(r.EnergyKcal, 458);
    EXPECT_FLOAT_EQ(r.Fat, 17);
    EXPECT_FLOAT_EQ(r.Protein, 8);
}

TEST(NutritionReaderPhoto, ALeaderReadAsLettersNamesNothingAndAnUnnamedKjKcalRowIsTheEnergy)
{
    // The energy's name lost in glare; the dots of the salt row's leader read as a long run of letters
    // holding the Croatian name of sugars ("secer"), and again under the table.
    const auto r = NutritionReader::Read(Table({
        {0.05f, {{0.05f, "Typical"}, {0.40f, "Per"}, {0.45f, "100g"}}},
        {0.10f, {{0.40f, "1318"}, {0.45f, "kJ"}, {0.48f, "/"}, {0.50f, "315"}, {0.55f, "kcal"}}},
        {0.15f, {{0.05f, "Fat"}, {0.45f, "16g"}}},
        {0.20f, {{0.05f, "Carbohydrate"}, {0.45f, "33g"}}},
        {0.25f, {{0.05f, "Protein"}, {0.45f, "9,1g"}}},
        {0.30f, {{0.05f, "SBL"}, {0.15f, "eerevsesecerscrsnvereeees"}, {0.45f, "0,39g"}}},
        {0.40f, {{0.05f, "eeeeeeeeesecereeeeeeeeeeeeeee"}, {0.45f, "2,0g"}}},
    }));
    EXPECT_FLOAT_EQ(r.EnergyKj, 1318);
    EXPECT_FLOAT_EQ(r.EnergyKcal, 315);
    EXPECT_FLOAT_EQ(r.Fat, 16);
    EXPECT_FLOAT_EQ(r.Sugars, -1);
}

/// A glossy English pack as the recogniser gives it through glare: no heading over the columns read
/// (per 100 g, per serving, %RI, RI), "Energy" also in the front panel beside the table, whose own
/// "Per 100g" stands on the energy row, the carbohydrate and sugars names lost, and the J of a kJ.
std::vector<TableRow> GlossyPack(const char* protein, const char* sugars)
{
    return {
        {0.05f, {{0.05f, "NUTRITION"}, {0.20f, "INFORMATION"}, {0.80f, "Energy"}}},
        {0.10f, {{0.05f, "Typical"}, {0.15f, "Bones"}}},
        {0.15f,
         {{0.05f, "Energy"},
          {0.30f, "2085"},
          {0.35f, "k"},
          {0.40f, "438"},
          {0.45f, "kJ"},
          {0.55f, "5%"},
          {0.65f, "8400"},
          {0.70f, "kJ"},
          {0.80f, "[Per"},
          {0.85f, "100g"}}},
        {0.20f, {{0.05f, "Fat"}, {0.30f, "22.6g"}, {0.40f, "4.7g"}, {0.55f, "7%"}, {0.65f, "70g"}}},
        {0.25f, {{0.05f, "Saturates"}, {0.30f, "11.6g"}, {0.40f, "2.4g"}, {0.55f, "12%"}, {0.65f, "20g"}}},
        {0.30f, {{0.05f, "fa"}, {0.10f, "te."}, {0.30f, "66.3g"}, {0.40f, "13.9g"}, {0.55f, "5%"}, {0.65f, "260g"}}},
        {0.35f, {{0.05f, "of"}, {0.10f, "whic"}, {0.30f, sugars}, {0.40f, "7.8g"}, {0.55f, "9%"}, {0.65f, "90g"}}},
        {0.40f, {{0.05f, "Fibre"}, {0.30f, "3.1g"}, {0.40f, "0.7g"}}},
        {0.45f, {{0.05f, "Protein"}, {0.30f, protein}, {0.40f, "1.2g"}, {0.55f, "2%"}, {0.65f, "50g"}}},
        {0.50f, {{0.05f, "Salt"}, {0.30f, "0.6g"}, {0.40f, "0.1g"}, {0.55f, "2%"}, {0.65f, "6g"}}},
    };
}

TEST(NutritionReaderPhoto, EachValuePer100GramsAgreesWithItsPortion)
{
    struct Case {
        const char* protein;
        const char* sugars;
        float wantProtein; // -1: dropped
        float wantSugars;
    };
    const Case cases[] = {
        {"5.5g", "37.3g", 5.5f, 37.3f},
        // The point lost: the portion's factor (about 4.8) shows which value was printed.
        {"55", "3730", 5.5f, 37.3f},
        // Neither the value nor a tenth of it agrees with its portion: a misreading, dropped.
        {"35g", "9", -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.protein) + " " + c.sugars);
        const auto r = NutritionReader::Read(Table(GlossyPack(c.protein, c.sugars)));
        EXPECT_FLOAT_EQ(r.Fat, 22.6f);
        EXPECT_FLOAT_EQ(r.SaturatedFat, 11.6f);
        EXPECT_FLOAT_EQ(r.Carbs, 66.3f);
        EXPECT_FLOAT_EQ(r.Fiber, 3.1f);
        EXPECT_FLOAT_EQ(r.Salt, 0.6f);
        EXPECT_FLOAT_EQ(r.EnergyKj, 2085);
        EXPECT_FLOAT_EQ(r.Protein, c.wantProtein);
        EXPECT_FLOAT_EQ(r.Sugars, c.wantSugars);
    }
}

TEST(NutritionReaderPhoto, AValueTwoReadingsOfWhichAgreeWithItsPortionIsLeftOut)
{
    // Portion of 30 g first. "14 g" read as "149" may be 14 or 14,9: both agree with the portion's
    // 4,2 g. "12,0 g" read as "120" can only be 12.
    const auto r = NutritionReader::Read(Table({
        {0.05f, {{0.05f, "Nährwerte"}, {0.40f, "pro"}, {0.45f, "Portion"}, {0.60f, "pro"}, {0.65f, "100"}, {0.70f, "g"}}},
        {0.10f, {{0.05f, "Fett"}, {0.40f, "0,8"}, {0.45f, "g"}, {0.60f, "2,7"}, {0.65f, "g"}}},
        {0.15f, {{0.05f, "gesättigte"}, {0.40f, "0,1"}, {0.45f, "g"}, {0.60f, "0,5"}, {0.65f, "g"}}},
        {0.20f, {{0.05f, "Zucker"}, {0.40f, "4,2"}, {0.45f, "g"}, {0.60f, "149"}}},
        {0.25f, {{0.05f, "Ballaststoffe"}, {0.40f, "0,9"}, {0.45f, "g"}, {0.60f, "2,9"}, {0.65f, "g"}}},
        {0.30f, {{0.05f, "Eiweiß"}, {0.40f, "3,6"}, {0.45f, "g"}, {0.60f, "120"}}},
        {0.35f, {{0.05f, "Salz"}, {0.40f, "0,35"}, {0.45f, "g"}, {0.60f, "1,16"}, {0.65f, "g"}}},
    }));
    EXPECT_FLOAT_EQ(r.Fat, 2.7f);
    EXPECT_FLOAT_EQ(r.SaturatedFat, 0.5f);
    EXPECT_FLOAT_EQ(r.Sugars, -1);
    EXPECT_FLOAT_EQ(r.Fiber, 2.9f);
    EXPECT_FLOAT_EQ(r.Protein, 12);
    EXPECT_FLOAT_EQ(r.Salt, 1.16f);
}

TEST(NutritionReaderPhoto, NamesOneLetterOffAreMendedButAnchorNoRowsOrder)
{
    // "suctes" is "sucres", in a table whose carbohydrate row was not read at all, so that the rows'
    // order cannot name it. "Slonnika" (Polish fibre, one letter off) is a word of the ingredients above
    // the table, and must not make the table's order look broken: the protein row, its name garbled,
    // is still named by its place.
    const auto r = NutritionReader::Read(Table({
        {0.02f, {{0.05f, "Slonnika"}, {0.20f, "owsianymi"}, {0.45f, "2865"}}},
        {0.05f, {{0.05f, "Valeurs"}, {0.40f, "pour"}, {0.45f, "100"}, {0.49f, "g"}}},
        {0.10f, {{0.05f, "Energie"}, {0.45f, "1309"}, {0.50f, "kJ"}}},
        {0.15f, {{0.05f, "Matières"}, {0.16f, "grasses"}, {0.45f, "11"}, {0.49f, "g"}}},
        {0.20f, {{0.05f, "dont"}, {0.10f, "saturés"}, {0.45f, "2,4"}, {0.49f, "g"}}},
        {0.25f, {{0.05f, "dont"}, {0.10f, "suctes"}, {0.45f, "20"}, {0.49f, "g"}}},
        {0.30f, {{0.05f, "Fibres"}, {0.45f, "2,3"}, {0.49f, "g"}}},
        {0.35f, {{0.05f, "Pr0t3i!es"}, {0.45f, "8,0"}, {0.49f, "g"}}},
        {0.40f, {{0.05f, "Sel"}, {0.45f, "0,39"}, {0.49f, "g"}}},
    }));
    EXPECT_FLOAT_EQ(r.Sugars, 20);
    EXPECT_FLOAT_EQ(r.Fiber, 2.3f);
    EXPECT_FLOAT_EQ(r.Protein, 8);
    EXPECT_FLOAT_EQ(r.Salt, 0.39f);
}

TEST(NutritionReaderPhoto, TwoRowsAgreeingOnThePortionPutALostPointBack)
{
    // Croatian, per 100 g first: fat and carbohydrate give the factor; the saturates' portion is misread
    // ("1,4g" as "149") and the fibre lost its comma ("3,3g" as "33g"), which alone would make more
    // than 100 g in 100 g and lose the whole table.
    const auto r = NutritionReader::Read(Table({
        {0.05f, {{0.05f, "Hranjiva"}, {0.40f, "na"}, {0.45f, "100g"}, {0.60f, "po"}, {0.65f, "porciji"}}},
        {0.10f, {{0.05f, "Masti"}, {0.45f, "25g"}, {0.65f, "7,5g"}}},
        {0.15f, {{0.05f, "zasićene"}, {0.45f, "4,8g"}, {0.65f, "149"}}},
        {0.20f, {{0.05f, "Ugljikohidrati"}, {0.45f, "43g"}, {0.65f, "13g"}}},
        {0.25f, {{0.05f, "Vlakna"}, {0.45f, "33g"}, {0.65f, "1,0g"}}},
        {0.30f, {{0.05f, "Sol"}, {0.45f, "0,20g"}}},
    }));
    EXPECT_FLOAT_EQ(r.Fat, 25);
    EXPECT_FLOAT_EQ(r.SaturatedFat, 4.8f);
    EXPECT_FLOAT_EQ(r.Carbs, 43);
    EXPECT_FLOAT_EQ(r.Fiber, 3.3f);
    EXPECT_FLOAT_EQ(r.Salt, 0.2f);
}

TEST(NutritionReaderPhoto, CommasAndUnitsLostInBothColumnsAreTakenBackByTheFewestSlips)
{
    // A four-language table, portion of 30 g first, as the recogniser reads it: "55 g" as "554" (55 g with
    // its unit read as a 4, or 55,4 g with a point and its unit lost: one slip against two), "7,9 g" as
    // "799" beside its portion's "2,4 g" as "24g" (both points lost, so the portion agrees), "1,6 g" as
    // "169" (not 1,69: only salt prints hundredths).
    const auto r = NutritionReader::Read(Table({
        {0.05f, {{0.05f, "Hranjiva"}, {0.60f, "po"}, {0.63f, "porciji"}, {0.80f, "na"}, {0.83f, "100"}, {0.87f, "g"}}},
        {0.10f, {{0.05f, "Energija"}, {0.20f, "/"}, {0.22f, "Енергија"}, {0.60f, "609"}, {0.64f, "К]"}, {0.67f, "/"},
                 {0.69f, "146"}, {0.73f, "kcal"}, {0.80f, "2029"}, {0.85f, "К]"}, {0.88f, "/"}, {0.90f, "485"},
                 {0.94f, "kcal"}}},
        {0.15f, {{0.05f, "Masti"}, {0.12f, "/"}, {0.14f, "Масти"}, {0.60f, "6,6"}, {0.64f, "9"}, {0.80f, "22g"}}},
        {0.20f, {{0.05f, "od"}, {0.08f, "kojih"}, {0.14f, "zasičene"}, {0.60f, "1,69"}, {0.80f, "5,4"}, {0.84f, "9"}}},
        {0.25f, {{0.05f, "Ugljikohidrati"}, {0.60f, "169"}, {0.80f, "554"}}},
        {0.30f, {{0.05f, "od"}, {0.08f, "kojih"}, {0.14f, "šećeri"}, {0.60f, "24g"}, {0.80f, "799"}}},
        {0.35f, {{0.05f, "Vlakna"}, {0.60f, "1,19"}, {0.80f, "3,6"}, {0.84f, "9"}}},
        {0.40f, {{0.05f, "Bjelančevine"}, {0.60f, "4,5"}, {0.64f, "9"}, {0.80f, "159"}}},
        {0.45f, {{0.05f, "Sol"}, {0.10f, "/"}, {0.12f, "Co"}, {0.60f, "0,19"}, {0.80f, "0,42"}, {0.85f, "g"}}},
    }));
    EXPECT_FLOAT_EQ(r.EnergyKj, 2029);
    EXPECT_FLOAT_EQ(r.EnergyKcal, 485);
    EXPECT_FLOAT_EQ(r.Fat, 22);
    EXPECT_FLOAT_EQ(r.SaturatedFat, 5.4f);
    EXPECT_FLOAT_EQ(r.Carbs, 55);
    EXPECT_FLOAT_EQ(r.Sugars, 7.9f);
    EXPECT_FLOAT_EQ(r.Fiber, 3.6f);
    EXPECT_FLOAT_EQ(r.Protein, 15);
    EXPECT_FLOAT_EQ(r.Salt, 0.42f);
}

TEST(NutritionReaderPhoto, EnergyCellsAsPrinted)
{
    struct Case {
        std::vector<const char*> words;
        float kj;
        float kcal;
    };
    const Case cases[] = {
        {{"1046", "kJ", "/", "250", "kcal"}, 1046, 250},
        // The kJ's unit glued to the kcal's number; the J lost.
        {{"2180", "k]/521", "kcal"}, 2180, 521},
        {{"2085", "k"}, 2085, 498},
    };
    for (const Case& c : cases) {
        std::vector<Word> words = {{0.05f, "Energy"}};
        float x = 0.40f;
        for (const char* word : c.words) {
            words.push_back({x, word});
            x += 0.012f * static_cast<float>(std::string_view(word).size()) + 0.01f;
        }
        const auto r = NutritionReader::Read(
            Table({{0.05f, {{0.05f, "Typical"}, {0.40f, "per"}, {0.45f, "100g"}}}, {0.10f, words}}));
        EXPECT_FLOAT_EQ(r.EnergyKj, c.kj) << c.words[1];
        EXPECT_FLOAT_EQ(r.EnergyKcal, c.kcal) << c.words[1];
    }
}

TEST(NutritionReaderPhoto, AKcalOfTheNextColumnIsNotTheHundredGramsOnes)
{
    // The 100 g cell's kcal glued to the portion's kJ ("kcaB95"): the kcal after the column's kJ is the
    // portion's, which disagrees with it; the kcal comes from the kJ.
    const auto r = NutritionReader::Read(Table({
        {0.05f, {{0.05f, "Nutrition"}, {0.40f, "Per"}, {0.45f, "100g"}, {0.62f, "Per"}, {0.67f, "serving"}}},
        {0.10f, {{0.05f, "Energy"}, {0.40f, "1318"}, {0.45f, "k]/"}, {0.49f, "315"}, {0.53f, "kcaB95"},
                 {0.62f, "kļ"}, {0.65f, "/94"}, {0.69f, "kcal"}}},
        {0.15f, {{0.05f, "Fat"}, {0.45f, "16g"}, {0.65f, "4.8g"}}},
    }));
    EXPECT_FLOAT_EQ(r.EnergyKj, 1318);
    EXPECT_FLOAT_EQ(r.EnergyKcal, 315);
    EXPECT_FLOAT_EQ(r.Fat, 16);
}

TEST(NutritionReaderPhoto, AKjEndingInNineKeepsItsNineWhereTheReadGluesUnits)
{
    // The units glued on and read as 9s ("5,79", "4,29"): "1619" before "k]/387" is a kJ figure, not
    // 161 with its "g".
    const auto r = NutritionReader::Read(Table({
        {0.05f, {{0.05f, "Voedingswaarde"}, {0.40f, "per"}, {0.45f, "portie"}, {0.60f, "per"}, {0.65f, "100g"}}},
        {0.10f, {{0.05f, "Energie"}, {0.40f, "486"}, {0.44f, "kJ/116"}, {0.52f, "kcal"}, {0.59f, "1619"},
                 {0.65f, "k]/387"}, {0.73f, "kcal"}}},
        {0.15f, {{0.05f, "Vetten"}, {0.40f, "5,79"}, {0.60f, "19g"}}},
        {0.20f, {{0.05f, "suikers"}, {0.40f, "4,29"}, {0.60f, "14g"}}},
        {0.25f, {{0.05f, "Koolhydraten"}, {0.40f, "139"}, {0.60f, "44g"}}},
        {0.30f, {{0.05f, "Eiwitten"}, {0.40f, "3,0g"}, {0.60f, "10g"}}},
    }));
    EXPECT_FLOAT_EQ(r.EnergyKj, 1619);
    EXPECT_FLOAT_EQ(r.EnergyKcal, 387);
    EXPECT_FLOAT_EQ(r.Fat, 19);
    EXPECT_FLOAT_EQ(r.Carbs, 44);
}

TEST(NutritionReaderPhoto, CellsAsPrinted)
{
    struct Case {
        const char* cell;
        float salt;
    };
    const Case cases[] = {
        {"<0,5", 0.5f}, {"0,0", 0},       {"traces", 0},  {"0,39", 0.39f}, {"1,2g", 1.2f}, {"250mg", 0.25f},
        {"1,2г", 1.2f}, {"250мг", 0.25f}, {"0:8g", 0.8f}, {"salt", -1},    {"x1", -1},
        // The dots of a leader read as letters, glued to the value.
        {"ceesessssereeee0,39", 0.39f},
        // A bare zero without its unit is as often a misread "g" or "o".
        {"0", -1},
        // A 1 read as an l or an I; not a lone "lg", as often the end of a word broken off.
        {"0,lg", 0.1f}, {"llg", 11}, {"lig", 11}, {"lg", -1},
        // A "<" read as "=", a stroke before the unit.
        {"=0,5", 0.5f}, {"1.9\\g", 1.9f}, {"0,8|g", 0.8f},
        // A comma lost after a leading zero, where the unit shows the word is a cell.
        {"05g", 0.5f}, {"05", -1},
    };
    for (const Case& c : cases) {
        // Each cell ends where a four-character one under the heading would: a leader's run stands
        // to the left of the column.
        const float left = 0.45f - 0.012f * (static_cast<float>(std::string_view(c.cell).size()) - 4);
        const auto r =
            NutritionReader::Read(Table({{0.05f, {{0.05f, "Typical"}, {0.40f, "per"}, {0.45f, "100g"}}},
                                         {0.10f, {{0.05f, "Salt"}, {std::min(0.45f, left), c.cell}}}}));
        EXPECT_FLOAT_EQ(r.Salt, c.salt) << c.cell;
    }
    // Among cells with their "g" glued on: a last 9 with a unit after it is a printed 9; a leading zero
    // before a glued 9 lost its comma ("0,2g" as "029"); a leading zero before another digit may be
    // "0 g" with its unit misread as well as "0,4 g".
    const struct {
        std::vector<const char*> words;
        float salt;
    } glued[] = {{{"0,19", "g"}, 0.19f}, {{"029"}, 0.2f}, {{"04"}, -1}, {{"05g"}, 0.5f}};
    for (const auto& c : glued) {
        std::vector<Word> salt = {{0.05f, "Salt"}};
        for (std::size_t i = 0; i < c.words.size(); ++i) {
            salt.push_back({0.45f + 0.05f * static_cast<float>(i), c.words[i]});
        }
        const auto r = NutritionReader::Read(Table({{0.05f, {{0.05f, "Typical"}, {0.40f, "per"}, {0.45f, "100g"}}},
                                                    {0.10f, {{0.05f, "Fat"}, {0.45f, "8,9g"}}},
                                                    {0.15f, {{0.05f, "Protein"}, {0.45f, "4,4g"}}},
                                                    {0.20f, salt}}));
        EXPECT_FLOAT_EQ(r.Salt, c.salt) << c.words.front();
    }
}

TEST(NutritionReader, ValuesThatCannotAllBeTrueAreDropped)
{
    using R = NutritionReader::Result;
    struct Case {
        std::vector<Box> lines;
        std::vector<float R::*> dropped;
        std::vector<float R::*> kept;
    };
    const Case cases[] = {
        // kJ and kcal disagree by more than 5 %.
        {Lines({"Energy 1046 kJ / 350 kcal", "Fat 9 g"}), {&R::EnergyKj, &R::EnergyKcal}, {&R::Fat}},
        {Lines({"Energy 1046 kJ / 252 kcal"}), {}, {&R::EnergyKj, &R::EnergyKcal}},
        // The reference intake under the table is no energy per 100 g.
        {Lines({"Energy 8400 kJ / 2000 kcal"}), {&R::EnergyKj, &R::EnergyKcal}, {}},
        {Lines({"Energy 2000 kcal"}), {&R::EnergyKj, &R::EnergyKcal}, {}},
        {Lines({"Carbohydrate 12 g", "of which sugars 30 g", "Fat 2 g"}), {&R::Carbs, &R::Sugars}, {&R::Fat}},
        {Lines({"Carbohydrate 30 g", "of which sugars 30 g"}), {}, {&R::Carbs, &R::Sugars}},
        {Lines({"Fat 3 g", "of which saturates 9 g", "Salt 1 g"}), {&R::Fat, &R::SaturatedFat}, {&R::Salt}},
        // More energy in one nutrient, or in all together, than the table gives in all.
        {Lines({"Energy 458 kcal", "Fat 79 g", "Carbohydrate 20 g"}), {&R::Fat}, {&R::Carbs, &R::EnergyKcal}},
        {Lines({"Energy 500 kJ", "Protein 40 g"}), {&R::Protein}, {&R::EnergyKj}},
        {Lines({"Energy 200 kcal", "Fat 15 g", "Carbohydrate 30 g", "Protein 10 g"}),
         {&R::EnergyKcal, &R::Fat, &R::Carbs, &R::Protein}, {}},
        // Sugars above carbohydrate show the read loses points: the fibre's whole 48 g, which nothing
        // checks, may be 4,8 g as well.
        {Lines({"Energy 1427 kJ / 341 kcal", "Fat 9,7 g", "Carbohydrate 50 g", "of which sugars 92 g", "Fibre 48 g"}),
         {&R::Carbs, &R::Sugars, &R::Fiber}, {&R::Fat, &R::EnergyKcal}},
        // The portion's nutrients under the energy per 100 g: far less energy than the table's.
        {Lines({"Energy 1309 kJ / 312 kcal", "Fat 4,4 g", "Carbohydrate 18 g", "Protein 3,2 g", "Salt 0,16 g"}),
         {&R::EnergyKj, &R::EnergyKcal, &R::Fat, &R::Carbs, &R::Protein, &R::Salt}, {}},
        {Lines({"Energy 1309 kJ / 312 kcal", "Fat 4,4 g", "Carbohydrate 18 g"}), {}, {&R::EnergyKj, &R::Fat, &R::Carbs}},
        // Such a read lost its commas everywhere: its salt ("2,0 g" as "20") goes with the rest.
        {Lines({"Energy 458 kcal", "Carbohydrate 65 g", "Fibre 60 g", "Protein 80 g", "Salt 20 g"}),
         {&R::EnergyKcal, &R::Carbs, &R::Salt}, {}},
        {Lines({"Energy 497 kcal", "Fat 22.6 g", "Carbohydrate 66.3 g", "Protein 5.5 g", "Fibre 3.1 g"}), {},
         {&R::EnergyKcal, &R::Fat, &R::Carbs, &R::Protein, &R::Fiber}},
        // More than 100 g in 100 g.
        {Lines({"Fat 60 g", "Carbohydrate 50 g", "Protein 5 g"}), {&R::Fat, &R::Carbs, &R::Protein}, {}},
        {Lines({"Fat 50 g", "Carbohydrate 45 g", "Protein 5 g"}), {}, {&R::Fat, &R::Carbs, &R::Protein}},
    };
    for (const Case& c : cases) {
        const auto r = NutritionReader::Read(c.lines);
        for (auto field : c.dropped) {
            EXPECT_FLOAT_EQ(r.*field, -1) << c.lines.front().Text;
        }
        for (auto field : c.kept) {
            EXPECT_GE(r.*field, 0) << c.lines.front().Text;
        }
    }
}

TEST(NutritionReader, ACommaTheRecogniserLostIsRestoredWhereOnlyThatAgreesWithTheEnergy)
{
    using R = NutritionReader::Result;
    struct Case {
        std::vector<Box> lines;
        std::vector<std::pair<float R::*, float>> expected;
    };
    const Case cases[] = {
        // "2,0 g" and "8,0 g" read as 20 and 80: saturates above fat, and the energy far above 458 kcal.
        {Lines({"Energy 1928 kJ / 458 kcal", "Fat 17 g", "of which saturates 20 g", "Carbohydrate 65 g",
                "of which sugars 12 g", "Fibre 6,0 g", "Protein 80 g", "Salt 2,0 g"}),
         {{&R::Fat, 17}, {&R::SaturatedFat, 2}, {&R::Carbs, 65}, {&R::Protein, 8}, {&R::Salt, 2},
          {&R::EnergyKcal, 458}}},
        // Agreeing values stay as read.
        {Lines({"Energy 1309 kJ / 312 kcal", "Fat 11 g", "Carbohydrate 44 g", "Fibre 2,3 g", "Protein 8,0 g"}),
         {{&R::Fat, 11}, {&R::Carbs, 44}, {&R::Protein, 8}}},
        // Two tenths would each make it agree: nothing is guessed, those values go; the carbohydrate,
        // which either way is as read, stays.
        {Lines({"Energy 238 kcal", "Fat 20 g", "Carbohydrate 10 g", "Protein 45 g"}),
         {{&R::Fat, -1}, {&R::Carbs, 10}, {&R::Protein, -1}}},
        // Every point lost and no portion to check by: the energy shows the saturates' and the fibre's,
        // but the sugars' 63 g may as well be 6,3 g, and nothing tells.
        {Lines({"Energy 1866 kJ / 446 kcal", "Fat 13 g", "of which saturates 49 g", "Carbohydrate 66 g",
                "of which sugars 63 g", "Fibre 24 g", "Protein 15 g"}),
         {{&R::Fat, 13}, {&R::SaturatedFat, 4.9f}, {&R::Carbs, 66}, {&R::Sugars, -1}, {&R::Fiber, 2.4f},
          {&R::Protein, 15}}},
        // Fibre's "2.3 g" read as "23": a tenth of carbohydrate, of fibre or of protein each brings the
        // energy near enough, so any of them may have lost its point; none is kept.
        {Lines({"Energy 1548 kJ / 370 kcal", "Fat 29 g", "Carbohydrate 16 g", "Fibre 23 g", "Protein 10 g"}),
         {{&R::Fat, 29}, {&R::Carbs, -1}, {&R::Fiber, -1}, {&R::Protein, -1}}},
        // Without the energy nothing tells which value lost its comma.
        {Lines({"Fat 3 g", "of which saturates 20 g", "Carbohydrate 40 g", "Protein 8 g"}),
         {{&R::Fat, -1}, {&R::SaturatedFat, -1}, {&R::Carbs, 40}}},
    };
    for (const Case& c : cases) {
        const auto r = NutritionReader::Read(c.lines);
        for (const auto& [field, value] : c.expected) {
            EXPECT_FLOAT_EQ(r.*field, value) << c.lines.front().Text << " / " << c.lines[1].Text;
        }
    }
}

TEST(NutritionReader, CleanAndParse)
{
    EXPECT_EQ(NutritionReader::Clean("Ogļhidrāti"), " oglhidrati ");
    EXPECT_EQ(NutritionReader::Clean("Błonnik Eiweiß"), " błonnik eiweiß ");
    EXPECT_FLOAT_EQ(NutritionReader::Parse("9,5"), 9.5f);
    EXPECT_FLOAT_EQ(NutritionReader::Parse(" 12 "), 12);
    EXPECT_FLOAT_EQ(NutritionReader::Parse("1e2"), 100);
    EXPECT_FLOAT_EQ(NutritionReader::Parse("abc"), -1);
    EXPECT_FLOAT_EQ(NutritionReader::Parse(""), -1);
}

} // namespace
} // namespace kavero
