#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "engine/core/files.h"
#include "engine/core/resources.h"
#include "kavero/app/loc.h"
#include "kavero/assessment/additives_db.h"
#include "support/test_env.h"

namespace kavero::testing {

/// A fresh app whose additive database is read anew; `UseResources` swaps the resource root for a
/// temporary folder holding only the given files.
class AdditivesFixture : public ::testing::Test {
protected:
    AdditivesFixture() { AdditivesDb::ResetForTests(); }
    ~AdditivesFixture() override { AdditivesDb::ResetForTests(); }

    void UseResources(std::initializer_list<std::pair<std::string_view, std::string_view>> files)
    {
        for (const auto& [name, content] : files) {
            ASSERT_TRUE(engine::Files::WriteAtomic(_root / name, content));
        }
        engine::Resources::SetRoot(_root.Path());
    }

    void Language(std::string_view code)
    {
        Loc::Select(code);
        ASSERT_EQ(Loc::Code(), code);
    }

private:
    FreshApp _app;
    TempDir _root;
};

} // namespace kavero::testing
