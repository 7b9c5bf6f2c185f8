#include "api/pairing_key.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temporary_folder.h"

namespace velquor {
namespace {

namespace fs = std::filesystem;

using testing::TemporaryFolder;

// Bytes that differ on every draw, so that each key it gives is new; or a source that fails.
struct FakeRandom {
    bool fails = false;
    int draws = 0;
    std::uint8_t next = 0;
    PairingKey::RandomSource Source() {
        return [this](std::span<std::uint8_t> out) {
            ++draws;
            if (fails) {
                return false;
            }
            for (std::uint8_t& byte : out) {
                byte = next;
                next = static_cast<std::uint8_t>(next * 37 + 11);
            }
            return true;
        };
    }
};

bool IsBase64Url(const std::string& text) {
    return text.find_first_not_of(
               "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") ==
           std::string::npos;
}

struct PairingKeyTest : ::testing::Test {
    TemporaryFolder folder;
    fs::path file = folder.Path() / "velquor" / "velquor.conf";
    FakeRandom random;

    std::string StoredValue(const char* name) const {
        return SettingsFile(file).Get(name).value_or("(none)");
    }
};

TEST_F(PairingKeyTest, OffByDefaultAndNothingIsWritten) {
    PairingKey pairing(file, random.Source());
    EXPECT_EQ(pairing.Load(false), "");
    EXPECT_FALSE(pairing.Required());
    EXPECT_EQ(pairing.UrlKey(), "");
    EXPECT_FALSE(pairing.Matches(""));
    EXPECT_EQ(random.draws, 0) << "no key is made before one is needed";
    EXPECT_FALSE(fs::exists(file));
}

// "/pair" once: the key and the choice hold in every later run without it.
TEST_F(PairingKeyTest, TurnedOnItMakesAKeyAndALaterRunKeepsBoth) {
    std::string key;
    {
        PairingKey pairing(file, random.Source());
        ASSERT_EQ(pairing.Load(true), "");
        EXPECT_TRUE(pairing.Required());
        key = pairing.UrlKey();
        EXPECT_EQ(key.size(), 22u) << key;
        EXPECT_TRUE(IsBase64Url(key)) << key;
        EXPECT_TRUE(pairing.Matches(key));
    }
    EXPECT_EQ(StoredValue(PairingKey::kKeySetting), key);
    EXPECT_EQ(StoredValue(PairingKey::kRequiredSetting), "on");

    FakeRandom unused;
    PairingKey later(file, unused.Source());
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
        PairingKey pairing({}, [&](std::span<std::uint8_t> out) {
            std::fill(out.begin(), out.end(), c.fill);
            return out.size() == 16;
        });
        pairing.Load(true);
        EXPECT_EQ(pairing.UrlKey(), c.key);
    }
    PairingKey counting({}, [](std::span<std::uint8_t> out) {
        for (std::size_t i = 0; i < out.size(); ++i) {
            out[i] = static_cast<std::uint8_t>(i * 17);
        }
        return true;
    });
    counting.Load(true);
    // 00 11 22 33 ... F0 in base64url.
    EXPECT_EQ(counting.UrlKey(), "ABEiM0RVZneImaq7zN3u_w");
}

TEST_F(PairingKeyTest, OnlyTheWholeKeyMatches) {
    PairingKey pairing(file, random.Source());
    ASSERT_EQ(pairing.Load(true), "");
    const std::string key = pairing.UrlKey();
    const auto changedAt = [&](std::size_t i) {
        std::string other = key;
        other[i] = other[i] == 'A' ? 'B' : 'A';
        return other;
    };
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
    PairingKey pairing(file, random.Source());
    ASSERT_EQ(pairing.Load(true), "");
    const std::string old = pairing.UrlKey();
    ASSERT_EQ(pairing.NewKey(), "");
    const std::string fresh = pairing.UrlKey();
    EXPECT_NE(fresh, old);
    EXPECT_EQ(fresh.size(), 22u);
    EXPECT_FALSE(pairing.Matches(old));
    EXPECT_TRUE(pairing.Matches(fresh));
    EXPECT_EQ(StoredValue(PairingKey::kKeySetting), fresh);

    PairingKey later(file, random.Source());
    later.Load(false);
    EXPECT_FALSE(later.Matches(old));
    EXPECT_TRUE(later.Matches(fresh));
}

// Off and on again keeps the key: turning pairing off for a while does not unpair the phones.
TEST_F(PairingKeyTest, TurnedOffItIsKeptOffAndOnAgainWithTheSameKey) {
    PairingKey pairing(file, random.Source());
    ASSERT_EQ(pairing.Load(true), "");
    const std::string key = pairing.UrlKey();
    ASSERT_EQ(pairing.SetRequired(false), "");
    EXPECT_FALSE(pairing.Required());
    EXPECT_EQ(pairing.UrlKey(), "");
    EXPECT_EQ(StoredValue(PairingKey::kRequiredSetting), "(none)");
    {
        PairingKey later(file, random.Source());
        later.Load(false);
        EXPECT_FALSE(later.Required());
    }
    ASSERT_EQ(pairing.SetRequired(true), "");
    EXPECT_EQ(pairing.UrlKey(), key);
    EXPECT_EQ(random.draws, 1);
}

// A file that says "on" but holds no key this program would make: a new key, and pairing on.
TEST_F(PairingKeyTest, AKeyEditedByHandIsMadeAnew) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "pairing=on\npairing-key=short\n";
    PairingKey pairing(file, random.Source());
    EXPECT_EQ(pairing.Load(false), "");
    EXPECT_TRUE(pairing.Required());
    EXPECT_EQ(pairing.UrlKey().size(), 22u);
    EXPECT_FALSE(pairing.Matches("short"));
    EXPECT_EQ(StoredValue(PairingKey::kKeySetting), pairing.UrlKey());
}

// Pairing still protects this run when its file cannot be written; the problem names the file.
TEST_F(PairingKeyTest, AnUnwritableSettingsFolderIsReportedAndPairingHoldsInMemory) {
    // A file where the folder should be.
    std::ofstream(file.parent_path()) << "not a folder";
    PairingKey pairing(file, random.Source());
    const std::string problem = pairing.Load(true);
    EXPECT_NE(problem.find("kept only until Velquor ends"), std::string::npos) << problem;
    EXPECT_NE(problem.find(file.parent_path().string()), std::string::npos) << problem;
    EXPECT_TRUE(pairing.Required());
    const std::string key = pairing.UrlKey();
    EXPECT_TRUE(pairing.Matches(key));

    EXPECT_NE(pairing.NewKey(), "");
    EXPECT_FALSE(pairing.Matches(key));
    EXPECT_TRUE(pairing.Matches(pairing.UrlKey()));

    PairingKey memoryOnly({}, random.Source());
    EXPECT_NE(memoryOnly.Load(true).find("no folder for settings"), std::string::npos);
    EXPECT_TRUE(memoryOnly.Required());
}

// Without random bytes there is no key: pairing stays as it was, and the file untouched.
TEST_F(PairingKeyTest, AFailingRandomSourceLeavesEverythingAsItWas) {
    random.fails = true;
    PairingKey pairing(file, random.Source());
    EXPECT_NE(pairing.Load(true).find("random"), std::string::npos);
    EXPECT_FALSE(pairing.Required());
    EXPECT_EQ(pairing.UrlKey(), "");
    EXPECT_FALSE(fs::exists(file));

    random.fails = false;
    ASSERT_EQ(pairing.SetRequired(true), "");
    const std::string key = pairing.UrlKey();
    random.fails = true;
    EXPECT_NE(pairing.NewKey(), "");
    EXPECT_TRUE(pairing.Matches(key));
    EXPECT_EQ(StoredValue(PairingKey::kKeySetting), key);
}

// Connection threads ask while the UI thread changes the key: every answer is one whole state.
TEST_F(PairingKeyTest, ReadersOnOtherThreadsSeeWholeKeysOnly) {
    PairingKey pairing({}, random.Source());
    pairing.Load(true);
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 2; ++i) {
        readers.emplace_back([&] {
            while (!stop) {
                const std::string key = pairing.UrlKey();
                if (!key.empty() && (key.size() != 22 || !IsBase64Url(key))) {
                    ++torn;
                }
                pairing.Matches(key);
                pairing.Required();
            }
        });
    }
    for (int i = 0; i < 200; ++i) {
        pairing.NewKey();
        pairing.SetRequired(i % 2 == 0);
    }
    stop = true;
    for (std::thread& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(torn, 0);
}

}  // namespace
}  // namespace velquor
