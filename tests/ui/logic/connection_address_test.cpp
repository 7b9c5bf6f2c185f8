/*
 * Checks the page URLs and the hint line built from an address list, a port, a pairing key and a
 * local name. The address list is a fake, so the order of addresses and a listing failure can be
 * chosen freely. The tables spell out each URL in full.
 */
#include "ui/logic/connection_address.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace velquor {
namespace {

class ListedAddresses final : public ILocalAddresses {
public:
    explicit ListedAddresses(std::vector<std::string> list, bool fail = false)
        : list_(std::move(list)), fail_(fail) {}
    std::vector<std::string> IPv4Addresses() override {
        // Counted before the throw, so a failing call counts too.
        ++calls;
        if (fail_) {
            throw std::runtime_error("cannot list");
        }
        return list_;
    }
    int calls = 0;

private:
    std::vector<std::string> list_;
    bool fail_;
};

TEST(GetUrl, FirstPrivateAddressInSystemOrderWithThePortUnless80) {
    struct Case {
        std::vector<std::string> listed;
        std::uint16_t port;
        const char* key;
        const char* url;
    };
    const Case cases[] = {
        {{"192.168.1.5"}, 80, "", "http://192.168.1.5/"},
        {{"192.168.1.5"}, 8080, "", "http://192.168.1.5:8080/"},
        {{"8.8.8.8", "172.17.0.1", "192.168.1.5"}, 80, "", "http://172.17.0.1/"},
        {{"100.64.0.1", "169.254.10.20", "10.0.0.5"}, 0, "", "http://10.0.0.5:0/"},
        {{}, 80, "", "http:///"},
        {{"8.8.8.8"}, 443, "", "http://:443/"},
        // A pairing key rides in the fragment, after everything else.
        {{"192.168.1.5"},
         80,
         "AbC-_0123456789abcdefg",
         "http://192.168.1.5/#k=AbC-_0123456789abcdefg"},
        {{"192.168.1.5"}, 8080, "k", "http://192.168.1.5:8080/#k=k"},
        {{}, 8080, "k", "http://:8080/#k=k"},
    };
    for (const Case& c : cases) {
        ListedAddresses addresses(c.listed);
        EXPECT_EQ(GetUrl(addresses, c.port, c.key), c.url);
    }
}

TEST(GetIpAddress, AsksTheSystemEveryTimeAndPassesItsFailureOn) {
    ListedAddresses addresses({"10.1.2.3"});
    EXPECT_EQ(GetIpAddress(addresses), "10.1.2.3");
    EXPECT_EQ(GetIpAddress(addresses), "10.1.2.3");
    // Two calls, two listings: a cached result would miss an address that changed in between.
    EXPECT_EQ(addresses.calls, 2);
    ListedAddresses failing({}, true);
    EXPECT_THROW(GetIpAddress(failing), std::runtime_error);
}

// The same page under the multicast DNS name, built as the IP one is; nothing without a name, so
// that neither the terminal nor the window offers "http:///".
TEST(LocalNameUrl, TheNameInPlaceOfTheAddress) {
    struct Case {
        const char* name;
        std::uint16_t port;
        const char* key;
        const char* url;
    };
    // An empty name gives an empty URL whatever the port and key.
    const Case cases[] = {
        {"mypc.local", 80, "", "http://mypc.local/"},
        {"mypc.local", 8080, "", "http://mypc.local:8080/"},
        {"mypc-2.local", 8080, "AbC-_0", "http://mypc-2.local:8080/#k=AbC-_0"},
        {"", 80, "", ""},
        {"", 8080, "k", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LocalNameUrl(c.name, c.port, c.key), c.url);
    }
}

TEST(LocalNameHint, OffersTheNameWithWhyOrNothing) {
    const std::string hint = LocalNameHint("http://mypc.local:8080/#k=k");
    // The space that ends the prefix shows that the URL stands apart from the explanation after
    // it.
    EXPECT_TRUE(hint.starts_with("Or open http://mypc.local:8080/#k=k ")) << hint;
    EXPECT_NE(hint.find("address changes"), std::string::npos) << hint;
    EXPECT_EQ(hint.find('\n'), std::string::npos) << "one line";
    EXPECT_EQ(LocalNameHint(""), "");
}

}  // namespace
}  // namespace velquor
