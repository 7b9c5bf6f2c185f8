/*
 * Runs PairingKey against a real settings file in a temporary folder and checks that the state in
 * memory and the stored lines agree. A later start of the program is played by a second PairingKey
 * on the same path, and Load comes before any other call on each object. Load, SetRequired and
 * NewKey return an empty string on success and a text describing the problem otherwise. Random
 * bytes come from a source that is repeatable and can be told to fail, so tests can tell a kept
 * key from a drawn one.
 */
#include "api/pairing_key.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/durable_file.h"
#include "support/temporary_folder.h"

namespace velquor {
namespace {

namespace fs = std::filesystem;

using testing::TemporaryFolder;

// Bytes that differ on every draw, so that each key it gives is new; or a source that fails.
struct FakeRandom {
    bool fails = false;
    // Counts failed calls too, since it is raised before the failure is decided.
    int draws = 0;
    // Carries on from one draw to the next. The bytes run 0, 11, 162, 117 and repeat only after
    // 256 steps, so sixteen 16-byte draws in a row all start differently.
    std::uint8_t next = 0;
    // The returned function points back at this object, so the object must outlive the PairingKey
    // that holds it. In return a test can change fails midway and read draws afterwards.
    PairingKey::RandomSource Source() {
        return [this](std::span<std::uint8_t> out) {
            ++draws;
            if (fails) {
                return false;
            }
            for (std::uint8_t& byte : out) {
                byte = next;
                // The product is computed as int and cut to its low byte: 11 * 37 + 11 = 418,
                // which leaves 162.
                next = static_cast<std::uint8_t>(next * 37 + 11);
            }
            return true;
        };
    }
};

// Builds a new SettingsFile on every call, so a check made through it looks at the path
// independently of the object under test. An empty path means there is no file and the key lives
// in memory.
SettingsFile Settings(fs::path path) { return SettingsFile(std::move(path), ReplaceFileDurably); }

// True for an empty string as well, so callers check the length too. Padding with "=" and the "+"
// and "/" of plain base64 are rejected.
bool IsBase64Url(const std::string& text) {
    return text.find_first_not_of(
               "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") ==
           std::string::npos;
}

struct PairingKeyTest : ::testing::Test {
    // Declared before the path below, whose initializer reads it.
    TemporaryFolder folder;
    // The inner folder does not exist when a test begins, so the first save has to create it.
    fs::path file = folder.Path() / "velquor" / "velquor.conf";
    FakeRandom random;

    std::string StoredValue(const char* name) const {
        return Settings(file).Get(name).value_or("(none)");
    }
};

// A first start: a key, required, and both kept for every later run.
TEST_F(PairingKeyTest, OnFromTheFirstStartAndALaterRunKeepsTheKey) {
    std::string key;
    {
        PairingKey pairing(Settings(file), random.Source());
        // False leaves the decision to the file; true turns pairing on whatever the file says.
        ASSERT_EQ(pairing.Load(false), "");
        EXPECT_TRUE(pairing.Required());
        key = pairing.UrlKey();
        // 16 bytes are 128 bits, and at 6 bits a character that takes 22 characters.
        EXPECT_EQ(key.size(), 22u) << key;
        EXPECT_TRUE(IsBase64Url(key)) << key;
        EXPECT_TRUE(pairing.Matches(key));
    }
    EXPECT_EQ(StoredValue(PairingKey::kKeySetting), key);
    EXPECT_EQ(StoredValue(PairingKey::kRequiredSetting), "on");

    // Starts from the same state as the first source and would draw the very same key. Comparing
    // keys therefore cannot show that the stored one was used; the count of zero draws does.
    FakeRandom unused;
    PairingKey later(Settings(file), unused.Source());
    EXPECT_EQ(later.Load(false), "");
    EXPECT_TRUE(later.Required());
    EXPECT_EQ(later.UrlKey(), key);
    EXPECT_TRUE(later.Matches(key));
    EXPECT_EQ(unused.draws, 0);
}

TEST_F(PairingKeyTest, KeysAre128BitsInBase64UrlWithoutPadding) {
    // All bits set and all clear: the last of the 22 characters carries 2 bits and 4 zero bits.
    const struct {
        std::uint8_t fill;
        const char* key;
    } cases[] = {{0x00, "AAAAAAAAAAAAAAAAAAAAAA"}, {0xFF, "_____________________w"}};
    for (const auto& c : cases) {
        PairingKey pairing(Settings({}), [&](std::span<std::uint8_t> out) {
            std::fill(out.begin(), out.end(), c.fill);
            // Reports failure for any other size, so asking for more or fewer than 16 bytes would
            // leave no key to compare.
            return out.size() == 16;
        });
        // The problem text is ignored: without a settings path there is one, but the key still
        // holds in memory.
        pairing.Load(true);
        EXPECT_EQ(pairing.UrlKey(), c.key);
    }
    // Bytes that all differ show their order, which the uniform fills above cannot.
    PairingKey counting(Settings({}), [](std::span<std::uint8_t> out) {
        for (std::size_t i = 0; i < out.size(); ++i) {
            // 17 is 0x11, and 15 * 17 = 255 still fits in a byte.
            out[i] = static_cast<std::uint8_t>(i * 17);
        }
        return true;
    });
    counting.Load(true);
    // 00 11 22 33 ... F0 in base64url.
    EXPECT_EQ(counting.UrlKey(), "ABEiM0RVZneImaq7zN3u_w");
}

TEST_F(PairingKeyTest, OnlyTheWholeKeyMatches) {
    PairingKey pairing(Settings(file), random.Source());
    ASSERT_EQ(pairing.Load(true), "");
    const std::string key = pairing.UrlKey();
    // Picks a replacement that differs from whatever character stands there. At index 21 a change
    // from A to B would touch only the four unused bits, so the comparison has to be on the text
    // and not on decoded bytes.
    const auto changedAt = [&](std::size_t i) {
        std::string other = key;
        other[i] = other[i] == 'A' ? 'B' : 'A';
        return other;
    };
    // The longer and shorter rows demand equal length, and the NUL row would pass a comparison
    // that stops at the first zero byte.
    const struct {
        const char* what;
        std::string given;
        bool matches;
    } cases[] = {
        {"the key", key, true},
        {"nothing", "", false},
        {"a prefix", key.substr(0, key.size() - 1), false},
        {"one character", key.substr(0, 1), false},
        {"the key and more", key + "A", false},
        {"the key twice", key + key, false},
        {"first character changed", changedAt(0), false},
        {"middle character changed", changedAt(11), false},
        {"last character changed", changedAt(21), false},
        {"a NUL byte added", key + std::string(1, '\0'), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pairing.Matches(c.given), c.matches) << c.what;
    }

    // Turned off, no key is in force: not even the kept one.
    ASSERT_EQ(pairing.SetRequired(false), "");
    EXPECT_FALSE(pairing.Matches(key));
}

TEST_F(PairingKeyTest, ANewKeyTakesTheOldOnesPlaceAtOnceAndInTheFile) {
    PairingKey pairing(Settings(file), random.Source());
    ASSERT_EQ(pairing.Load(true), "");
    const std::string old = pairing.UrlKey();
    ASSERT_EQ(pairing.NewKey(), "");
    const std::string fresh = pairing.UrlKey();
    EXPECT_NE(fresh, old);
    EXPECT_EQ(fresh.size(), 22u);
    EXPECT_FALSE(pairing.Matches(old));
    EXPECT_TRUE(pairing.Matches(fresh));
    EXPECT_EQ(StoredValue(PairingKey::kKeySetting), fresh);

    // Reads the file as a later start would, so the old key must be gone there as well and not
    // just in the first object.
    PairingKey later(Settings(file), random.Source());
    later.Load(false);
    EXPECT_FALSE(later.Matches(old));
    EXPECT_TRUE(later.Matches(fresh));
}

// Off and on again keeps the key: turning pairing off for a while does not unpair the phones.
TEST_F(PairingKeyTest, TurnedOffItIsKeptOffAndOnAgainWithTheSameKey) {
    PairingKey pairing(Settings(file), random.Source());
    ASSERT_EQ(pairing.Load(true), "");
    const std::string key = pairing.UrlKey();
    ASSERT_EQ(pairing.SetRequired(false), "");
    EXPECT_FALSE(pairing.Required());
    // While pairing is off no key is given out, although it is still remembered.
    EXPECT_EQ(pairing.UrlKey(), "");
    EXPECT_EQ(StoredValue(PairingKey::kRequiredSetting), "off");
    {
        PairingKey later(Settings(file), random.Source());
        later.Load(false);
        EXPECT_FALSE(later.Required());
    }
    ASSERT_EQ(pairing.SetRequired(true), "");
    EXPECT_EQ(pairing.UrlKey(), key);
    // The source is shared with the second object, so one draw in total means that neither loading
    // the "off" file nor turning pairing on again made a new key.
    EXPECT_EQ(random.draws, 1);

    // "/pair" turns it on again over the user's "off", for later starts too.
    ASSERT_EQ(pairing.SetRequired(false), "");
    {
        PairingKey paired(Settings(file), random.Source());
        ASSERT_EQ(paired.Load(true), "");
        EXPECT_TRUE(paired.Matches(key));
    }
    EXPECT_EQ(StoredValue(PairingKey::kRequiredSetting), "on");
}

// Whatever the file holds, a start never ends up with pairing off unless the file says "off" in
// the program's own words: a damaged file keeps pairing on, with its key when that line is
// whole, says so once, and is kept aside for the user. Links are never written through.
TEST_F(PairingKeyTest, ASettingsFileThatIsNotWholeFailsClosedAndIsKeptAside) {
    // A whole key in the right form: the bytes 00 11 22 to FF from the test above.
    const std::string kept = "ABEiM0RVZneImaq7zN3u_w";
    const std::string keyLine = "pairing-key=" + kept + "\n";
    // A setting that is not PairingKey's own, used to see that a rewrite keeps foreign lines.
    const std::string token = "portal_restore_token=3f2a\n";
    // Which key must be in force after loading: the one above, or one newly drawn.
    enum class Key { Kept, New };
    enum class Place { File, Folder, LinkAtFile, LinkAtTemporary, Missing };
    // A file that is missing is a normal first start, while one that exists but is empty counts as
    // damaged. "off" is honored only if everything else in the file is whole: a cut key or one
    // stray line such as "pairi" turns pairing on, though in the latter case the key survives. The
    // garbage row gives its length explicitly because the bytes contain a zero.
    const struct {
        const char* what;
        Place place;
        std::string bytes;
        bool required;
        Key key;
        bool damaged;
    } cases[] = {
        {"missing", Place::Missing, "", true, Key::New, false},
        {"turned off by the user", Place::File, "pairing=off\n" + keyLine, false, Key::Kept, false},
        {"on, with a key", Place::File, "pairing=on\n" + keyLine + token, true, Key::Kept, false},
        {"no choice kept (an older run)", Place::File, keyLine + token, true, Key::Kept, false},
        {"empty", Place::File, "", true, Key::New, true},
        {"blank lines only", Place::File, "\n \n", true, Key::New, true},
        {"garbage bytes", Place::File, std::string("\x7f\x45\0\xff\x13 pairing=off", 15), true,
         Key::New, true},
        {"off, with the key cut short", Place::File, "pairing=off\npairing-key=ABEiM0RVZn\n",
         true, Key::New, true},
        {"off, with a key of the wrong form", Place::File,
         "pairing=off\npairing-key=ABEiM0RVZneImaq7zN3u_!\n", true, Key::New, true},
        {"a choice it never writes", Place::File, "pairing=0\n" + keyLine + token, true, Key::Kept,
         true},
        {"off, then a broken line", Place::File, "pairing=off\n" + keyLine + token + "pairi\n",
         true, Key::Kept, true},
        {"a folder, which cannot be read", Place::Folder, "", true, Key::New, true},
        {"a link to a file of garbage", Place::LinkAtFile, "\xff\xfe", true, Key::New, true},
        {"a link at the temporary name", Place::LinkAtTemporary, "", true, Key::New, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A folder for each row, so no settings or kept-aside copy from an earlier row can satisfy
        // a check.
        TemporaryFolder place;
        const fs::path path = place.Path() / "velquor" / "velquor.conf";
        const fs::path target = place.Path() / "elsewhere";
        // The row with a link at the temporary name has no bytes of its own, so its target gets
        // some whose survival can be checked.
        const std::string targetBytes = c.place == Place::LinkAtTemporary ? "precious" : c.bytes;
        fs::create_directories(path.parent_path());
        std::error_code linkError;
        switch (c.place) {
            case Place::File:
                std::ofstream(path, std::ios::binary) << c.bytes;
                break;
            case Place::Folder:
                // The entry inside makes the folder non-empty, so a plain remove cannot clear it
                // out of the way.
                fs::create_directories(path / "inside");
                break;
            case Place::LinkAtFile:
                std::ofstream(target, std::ios::binary) << targetBytes;
                fs::create_symlink(target, path, linkError);
                break;
            case Place::LinkAtTemporary:
                std::ofstream(target, std::ios::binary) << targetBytes;
                // Appends to a copy, because += would change the path itself.
                fs::create_symlink(target, fs::path(path) += ".new", linkError);
                break;
            case Place::Missing:
                break;
        }
        // Windows lets only privileged processes make links; everywhere else a link is made.
        if (linkError == std::errc::operation_not_permitted ||
            linkError == std::errc::function_not_supported) {
#ifndef _WIN32
            ADD_FAILURE() << "cannot make a link: " << linkError.message();
#endif
            // A row whose link could not be made is skipped, as its checks would say nothing.
            continue;
        }
        ASSERT_FALSE(linkError) << linkError.message();

        PairingKey pairing(Settings(path), random.Source());
        const std::string problem = pairing.Load(false);
        EXPECT_EQ(pairing.Required(), c.required);
        const std::string key = Settings(path).Get(PairingKey::kKeySetting).value_or("");
        // With pairing off Matches is false even for the stored key, hence the second half of the
        // condition.
        EXPECT_TRUE(pairing.Matches(key) || !c.required) << "the key in force is the one kept";
        if (c.key == Key::Kept) {
            EXPECT_EQ(key, kept);
        } else {
            EXPECT_EQ(key.size(), 22u) << key;
            EXPECT_NE(key, kept);
        }
        const fs::path bad = Settings(path).BadCopyPath();
        if (c.damaged) {
            EXPECT_NE(problem.find(path.string()), std::string::npos) << problem;
            EXPECT_NE(problem.find("pairing stays on"), std::string::npos) << problem;
            EXPECT_NE(problem.find(bad.string()), std::string::npos) << problem;
            // The problem text names the file and its copy but must not contain the key.
            EXPECT_EQ(problem.find(kept), std::string::npos) << "never shows a key: " << problem;
            // symlink_status looks at the entry itself, so a link that was moved aside counts as
            // kept whatever it points to.
            EXPECT_TRUE(fs::exists(fs::symlink_status(bad))) << "the damaged file is kept";
            // Only a plain file has bytes of its own to compare; for the folder and the link it is
            // enough that they exist under the new name.
            if (c.place == Place::File) {
                std::ifstream in(bad, std::ios::binary);
                EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.bytes);
            }
        } else {
            EXPECT_EQ(problem, "");
            EXPECT_FALSE(fs::exists(fs::symlink_status(bad)));
        }
        // What stays is a whole file of the program's own, which a later start reads as is.
        const SettingsFile::Contents now = Settings(path).Read();
        // Read again after loading: if the file were still damaged, the next start would report it
        // again.
        EXPECT_EQ(now.status, SettingsFile::Contents::Status::Fine);
        // Also shows that a link or a folder at this path was replaced by a real file and not
        // written through.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
        if (c.bytes.find(token) != std::string::npos) {
            EXPECT_EQ(now.values.count("portal_restore_token"), 1u) << "nothing whole is lost";
        }
        if (c.place == Place::LinkAtFile || c.place == Place::LinkAtTemporary) {
            std::ifstream in(target, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), targetBytes)
                << "the link's target is untouched";
        }
        // No temporary file may remain, and the link planted under that name must be gone too.
        EXPECT_FALSE(fs::exists(fs::symlink_status(fs::path(path) += ".new")));
    }
}

// Pairing still protects this run when its file cannot be written; the problem names the file.
TEST_F(PairingKeyTest, AnUnwritableSettingsFolderIsReportedAndPairingHoldsInMemory) {
    // A file where the folder should be.
    std::ofstream(file.parent_path()) << "not a folder";
    PairingKey pairing(Settings(file), random.Source());
    const std::string problem = pairing.Load(true);
    EXPECT_NE(problem.find("kept only until Velquor ends"), std::string::npos) << problem;
    EXPECT_NE(problem.find(file.parent_path().string()), std::string::npos) << problem;
    EXPECT_TRUE(pairing.Required());
    const std::string key = pairing.UrlKey();
    EXPECT_TRUE(pairing.Matches(key));

    // The new key cannot be saved, which is reported, yet it takes effect and the old one ends. A
    // failed random source is different: there the old key stays.
    EXPECT_NE(pairing.NewKey(), "");
    EXPECT_FALSE(pairing.Matches(key));
    EXPECT_TRUE(pairing.Matches(pairing.UrlKey()));

    PairingKey memoryOnly(Settings({}), random.Source());
    EXPECT_NE(memoryOnly.Load(true).find("no folder for settings"), std::string::npos);
    EXPECT_TRUE(memoryOnly.Required());
}

// Without random bytes there is no key: nothing is let through, and the file is untouched.
TEST_F(PairingKeyTest, AFailingRandomSourceLetsNothingThrough) {
    random.fails = true;
    PairingKey pairing(Settings(file), random.Source());
    EXPECT_NE(pairing.Load(true).find("random"), std::string::npos);
    // Required with no key: nothing is let through.
    EXPECT_TRUE(pairing.Required());
    EXPECT_EQ(pairing.UrlKey(), "");
    // No key must not mean that an empty one fits.
    EXPECT_FALSE(pairing.Matches(""));
    EXPECT_FALSE(fs::exists(file));

    random.fails = false;
    // Turning pairing on draws the key that was missing, without another Load.
    ASSERT_EQ(pairing.SetRequired(true), "");
    const std::string key = pairing.UrlKey();
    random.fails = true;
    // A draw that fails must change neither the key in memory nor the one in the file.
    EXPECT_NE(pairing.NewKey(), "");
    EXPECT_TRUE(pairing.Matches(key));
    EXPECT_EQ(StoredValue(PairingKey::kKeySetting), key);
}

// Connection threads ask while the UI thread changes the key: every answer is one whole state.
TEST_F(PairingKeyTest, ReadersOnOtherThreadsSeeWholeKeysOnly) {
    PairingKey pairing(Settings({}), random.Source());
    pairing.Load(true);
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 2; ++i) {
        readers.emplace_back([&] {
            while (!stop) {
                const std::string key = pairing.UrlKey();
                // An empty key is a valid answer while pairing is off; anything else must be
                // whole.
                if (!key.empty() && (key.size() != 22 || !IsBase64Url(key))) {
                    ++torn;
                }
                // The results are not checked, since the key may change between two calls. They
                // are made to run alongside the writer.
                pairing.Matches(key);
                pairing.Required();
            }
        });
    }
    // No fatal assertion may stand between starting and joining the threads: returning early would
    // destroy joinable threads and end the process.
    for (int i = 0; i < 200; ++i) {
        pairing.NewKey();
        // Even rounds turn pairing on and odd ones off, so readers meet both states.
        pairing.SetRequired(i % 2 == 0);
    }
    // Has to come before the joins, because the readers loop until they see it.
    stop = true;
    for (std::thread& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(torn, 0);
}

}  // namespace
}  // namespace velquor
