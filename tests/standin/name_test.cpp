// A name compares by its text, however it was made: the empty name made by default is the same
// name as one made from an empty text, and each of many texts keeps its own name.
#include "standin/mesh.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace standin {
namespace {

TEST(Name, EqualExactlyWhenTheTextsAre) {
    struct Made {
        const char *how;
        Name name;
        std::string text;
    };
    const std::string stone = "stone";
    const std::vector<Made> names = {
        {"by default", Name(), ""},
        {"from an empty literal", Name(""), ""},
        {"from an empty string", Name(std::string()), ""},
        {"from an empty view", Name(std::string_view()), ""},
        {"from a literal", Name("stone"), "stone"},
        {"from a string", Name(stone), "stone"},
        {"from part of a text", Name(std::string_view("stones").substr(0, 5)), "stone"},
        {"from another text", Name("Stone"), "Stone"},
    };
    for (const Made &a : names) {
        SCOPED_TRACE(std::string("made ") + a.how);
        EXPECT_EQ(a.name.str(), a.text);
        EXPECT_STREQ(a.name.c_str(), a.text.c_str());
        EXPECT_EQ(a.name.empty(), a.text.empty());
        for (const Made &b : names) {
            EXPECT_EQ(a.name == b.name, a.text == b.text) << "against one made " << b.how;
        }
    }
}

// Texts are numbered into blocks that double in size: thousands of them, made in turn, each keep
// their text and are told apart from the others.
TEST(Name, ManyTextsEachKeepTheirOwn) {
    std::vector<Name> names;
    for (int k = 0; k < 5000; ++k) names.emplace_back("surface " + std::to_string(k));
    for (int k = 0; k < 5000; ++k) {
        const std::string text = "surface " + std::to_string(k);
        ASSERT_EQ(names[k].str(), text);
        ASSERT_EQ(names[k], Name(text)) << text;
        if (k > 0) {
            ASSERT_FALSE(names[k] == names[k - 1]) << text;
        }
    }
}

}  // namespace
}  // namespace standin
