// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "plugin/effect_fixture.h"
#include "plugin/module_resources.h"
#include "support/skin_expectations.h"

namespace {

// Checks the skin and info records that a fresh effect fills in. The layout and image from GetSkin
// go to the SkinExpectations checkers, and Join turns their problem lists into one string, so that
// comparing it with "" prints every problem on failure. A resource is hidden by type and id
// through a static call, not per effect, so a test has to show it again once it has made its call.
std::string Join(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  return all;
}

TEST(Skin, GetSkinHandsOverTheLayoutAndTheImage) {
  EffectPtr effect = NewEffect();
  SkinRecord skin{};
  ASSERT_EQ(effect->GetSkin(&skin), S_OK);
  EXPECT_EQ(skin.Kind, 1);
  EXPECT_EQ(Join(SkinExpectations::XmlProblems(skin.Xml)), "");
  EXPECT_EQ(Join(SkinExpectations::PngProblems(skin.Png, static_cast<size_t>(skin.PngSize))), "");

  // The text handed over is the committed file, ended by a zero byte.
  std::ifstream file(ORVA_SOURCE_DIR "/resources/skin.xml", std::ios::binary);
  const std::string source((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
  EXPECT_EQ(std::string(skin.Xml), source);

  SkinRecord again{};
  effect->GetSkin(&again);
  // Pointers are compared here, not contents: a second call has to hand out the same memory as the
  // first.
  EXPECT_EQ(again.Xml, skin.Xml);
  EXPECT_EQ(again.Png, skin.Png);
}

TEST(Skin, AMissingResourceIsNotAnError) {
  EffectPtr effect = NewEffect();
  SkinRecord full{};
  effect->GetSkin(&full);
  struct Case {
    const char* type;
    int32_t id;
  };
  for (const Case c : {Case{"XML", 103}, Case{"PNG", 101}}) {
    SCOPED_TRACE(c.type);
    ModuleResources::HideForTesting(c.type, c.id, true);
    SkinRecord skin{};
    // Filling the record with 0x5a first shows that GetSkin itself writes the null pointer and the
    // zero size. A field it left alone would still hold the pattern.
    std::memset(&skin, 0x5a, sizeof skin);
    EXPECT_EQ(effect->GetSkin(&skin), S_OK);
    ModuleResources::HideForTesting(c.type, c.id, false);
    EXPECT_EQ(skin.Kind, 1);
    const bool xmlMissing = std::strcmp(c.type, "XML") == 0;
    EXPECT_EQ(skin.Xml, xmlMissing ? nullptr : full.Xml);
    EXPECT_EQ(skin.Png, xmlMissing ? full.Png : nullptr);
    EXPECT_EQ(skin.PngSize, xmlMissing ? full.PngSize : 0);
  }
}

TEST(Skin, TheCheckerFindsADoctoredLayout) {
  const char* broken[] = {
      "<Skin name=\"filter_orva\" version=\"8\" width=\"202\" height=\"145\">\r\n</Skin>\r\n",
      "<?xml version=\"1.0\"?>\r\n<Skin/>\r\n",
      "<Skin name=\"filter_orva\" version=\"8\" width=\"202\" height=\"145\">\n</Skin>\n",
      "<Skin",
  };
  // The texts fail in different ways: no children under a correct root, an XML declaration, bare
  // LF line ends, and text that does not parse.
  for (const char* text : broken) {
    EXPECT_FALSE(SkinExpectations::XmlProblems(text).empty()) << text;
  }
}

TEST(Skin, DescribeGivesTheSameTextsBeforeAndAfterLoad) {
  EffectPtr effect = NewEffect();
  PluginInfoRecord before{};
  effect->Describe(&before);
  effect->Load();
  PluginInfoRecord after{};
  effect->Describe(&after);
  EXPECT_EQ(before.Name, after.Name);
  EXPECT_EQ(before.Author, after.Author);
  EXPECT_EQ(before.Description, after.Description);
  EXPECT_EQ(before.Version, after.Version);
}

}  // namespace
