/*
 * Exercises a small name=value file through real files in a temporary folder. SettingsFile is
 * given the function that replaces the file on disk, here ReplaceFileDurably. Set reports failure
 * by its result and explains it in whyNot, while Get returns nothing for a name that is absent.
 */
#include "common/settings_file.h"
#include "platform/durable_file.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace velquor {
namespace {

namespace fs = std::filesystem;

using testing::TemporaryFolder;

TEST(SettingsFile, MissingFileHasNoValues) {
    TemporaryFolder folder;
    SettingsFile settings(folder.Path() / "velquor" / "velquor.conf", ReplaceFileDurably);
    EXPECT_FALSE(settings.Get("token"));
    // Looking up a value must not create the folder; that is left to the first Set.
    EXPECT_FALSE(fs::exists(folder.Path() / "velquor"));
}

TEST(SettingsFile, ValuesKeepEachOtherAndSurviveANewReader) {
    TemporaryFolder folder;
    const fs::path path = folder.Path() / "velquor" / "velquor.conf";
    struct Step {
        const char* name;
        const char* value;  // "" removes
    };
    std::string whyNot;
    {
        SettingsFile settings(path, ReplaceFileDurably);
        // The second "token" must replace the first without losing "pairing", which was written
        // between them, and "gone" must disappear again once it is set to an empty value.
        for (const Step& s : {Step{"token", "abc"}, Step{"pairing", "k=1 2"}, Step{"token", "def"},
                              Step{"gone", "x"}, Step{"gone", ""}}) {
            ASSERT_TRUE(settings.Set(s.name, s.value, whyNot)) << s.name << ": " << whyNot;
        }
    }
    // A second object has to take the values from disk, since it shares no memory with the writer.
    SettingsFile reader(path, ReplaceFileDurably);
    EXPECT_EQ(reader.Get("token").value_or("-"), "def");
    // Only the first "=" separates: a value may hold more.
    EXPECT_EQ(reader.Get("pairing").value_or("-"), "k=1 2");
    EXPECT_FALSE(reader.Get("gone"));
    EXPECT_FALSE(fs::exists(fs::path(path) += ".new"));
}

TEST(SettingsFile, RefusesWhatALineCannotHold) {
    TemporaryFolder folder;
    SettingsFile settings(folder.Path() / "velquor.conf", ReplaceFileDurably);
    struct Case {
        const char* name;
        const char* value;
    };
    // A name with "=" would be split at the wrong place when read back, and a line break in either
    // part would end the line early.
    for (const Case& c : {Case{"", "v"}, Case{"a=b", "v"}, Case{"a\nb", "v"}, Case{"a", "v\nw"},
                          Case{"a", "v\r"}}) {
        std::string whyNot;
        EXPECT_FALSE(settings.Set(c.name, c.value, whyNot)) << c.name << "=" << c.value;
        EXPECT_FALSE(whyNot.empty());
    }
    // The refusal comes before any writing, so not even an empty file is left.
    EXPECT_FALSE(fs::exists(settings.Path()));
}

TEST(SettingsFile, AnUnwritableFolderIsReported) {
    TemporaryFolder folder;
    // A file where the folder should be.
    std::ofstream(folder.Path() / "velquor") << "not a folder";
    SettingsFile settings(folder.Path() / "velquor" / "velquor.conf", ReplaceFileDurably);
    std::string whyNot;
    EXPECT_FALSE(settings.Set("token", "x", whyNot));
    EXPECT_NE(whyNot.find("velquor"), std::string::npos) << whyNot;
}

}  // namespace
}  // namespace velquor
