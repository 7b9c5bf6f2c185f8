#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>

#include "api/pairing_key.h"
#include "common/settings_file.h"
#include "platform/durable_file.h"
#include "support/temporary_folder.h"

namespace velquor {
namespace {

namespace fs = std::filesystem;

using testing::TemporaryFolder;

// The POSIX modes that keep the settings file to its owner (Windows has no such bits).

TEST(SettingsFile, OnlyTheOwnerMayReadIt) {
    TemporaryFolder folder;
    const fs::path made = folder.Path() / "velquor";
    // A folder that exists already, made with a looser mode, is tightened too.
    fs::create_directory(made);
    fs::permissions(made, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    SettingsFile settings(made / "velquor.conf", ReplaceFileDurably);
    std::string whyNot;
    ASSERT_TRUE(settings.Set("token", "secret", whyNot)) << whyNot;
    EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(settings.Path()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

// The pairing key, made on first need, lands in a file and folder made for the owner alone.
TEST(SettingsFile, ThePairingKeyIsTheOwnersOnly) {
    TemporaryFolder folder;
    const fs::path file = folder.Path() / "velquor" / "velquor.conf";
    PairingKey pairing(SettingsFile(file, ReplaceFileDurably), [](std::span<std::uint8_t> out) {
        std::fill(out.begin(), out.end(), std::uint8_t{7});
        return true;
    });
    ASSERT_EQ(pairing.Load(true), "");
    EXPECT_EQ(fs::status(file.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_EQ(pairing.NewKey(), "");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write)
        << "and so does the file that replaces it";
}

}  // namespace
}  // namespace velquor
