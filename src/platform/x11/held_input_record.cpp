/*
 * Turns a record of bound keycodes and held buttons and keys into lines of text and back, and
 * keeps that text in one file. Writing opens the file on first use, then overwrites it from the
 * start through the same descriptor and cuts off a longer old tail. Reading opens the path
 * separately and gives nothing unless the header comes first and an "end" line follows.
 */
#include "platform/x11/held_input_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

namespace velquor {

namespace {

constexpr std::string_view kHeader = "velquor held input 1";
constexpr unsigned kMinKeycode = 8;
constexpr unsigned kMaxKeycode = 255;
constexpr unsigned kMaxButton = 255;

std::string Hex(unsigned long value) {
    char buffer[2 + 2 * sizeof value];
    // to_chars writes neither "0x" nor a NUL, so the end pointer sets the length.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, 16).ptr;
    return std::string(buffer, end);
}

template <typename Number>
bool ReadNumber(std::istringstream& in, Number& value, int base) {
    std::string word;
    if (!(in >> word)) {
        return false;
    }
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value, base);
    // The whole word must be a number: "12x" fails, as does a value too large for the type.
    return error == std::errc() && end == word.data() + word.size();
}

}  // namespace

std::string FormatHeldInput(const HeldInput& held) {
    std::string text(kHeader);
    text += '\n';
    for (const HeldInput::BoundKeycode& bound : held.bound) {
        // Keycode 200 bound to 0x20ac, with two earlier keysyms of 0, gives "bound 200 20ac 0 0".
        text += "bound " + std::to_string(bound.keycode) + ' ' + Hex(bound.keysym);
        for (const unsigned long before : bound.before) {
            text += ' ' + Hex(before);
        }
        text += '\n';
    }
    for (const unsigned button : held.buttons) {
        text += "button " + std::to_string(button) + '\n';
    }
    for (const unsigned keycode : held.keycodes) {
        text += "key " + std::to_string(keycode) + '\n';
    }
    text += "end\n";
    return text;
}

std::optional<HeldInput> ParseHeldInput(std::string_view text) {
    std::istringstream lines{std::string(text)};
    std::string line;
    if (!std::getline(lines, line) || line != kHeader) {
        return std::nullopt;
    }
    HeldInput held;
    while (std::getline(lines, line)) {
        // Whatever follows the first "end" is ignored: it may be the tail of an older, longer
        // record.
        if (line == "end") {
            return held;
        }
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        unsigned number = 0;
        if (!ReadNumber(in, number, 10)) {
            continue;
        }
        if (kind == "bound") {
            HeldInput::BoundKeycode bound{number, 0, {}};
            if (!ReadNumber(in, bound.keysym, 16) || number < kMinKeycode || number > kMaxKeycode) {
                continue;
            }
            unsigned long before = 0;
            // Stops at the line's end or the first word that is not hex; no earlier keysyms at all
            // is valid.
            while (ReadNumber(in, before, 16)) {
                bound.before.push_back(before);
            }
            held.bound.push_back(std::move(bound));
        } else if (kind == "button" && number >= 1 && number <= kMaxButton) {
            held.buttons.push_back(number);
        } else if (kind == "key" && number >= kMinKeycode && number <= kMaxKeycode) {
            held.keycodes.push_back(number);
        }
    }
    // No "end": a record cut short, which may lack what matters.
    return std::nullopt;
}

HeldInputFile::HeldInputFile(std::string path) : path_(std::move(path)) {}

HeldInputFile::~HeldInputFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::optional<HeldInput> HeldInputFile::Read() const {
    std::ifstream file(path_, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    return ParseHeldInput(text);
}

bool HeldInputFile::Write(const HeldInput& held) {
    if (fd_ < 0) {
        // The instance folder is the user's alone; the file is too.
        fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
        struct stat status {};
        if (fd_ < 0 || ::fstat(fd_, &status) != 0) {
            return false;
        }
        // The size an earlier run left, so that a shorter first write still cuts off its tail.
        written_ = static_cast<std::size_t>(status.st_size);
    }
    const std::string text = FormatHeldInput(held);
    if (::pwrite(fd_, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
        return false;
    }
    // Truncation comes after the new text and its "end" are in place, so a kill in between leaves
    // a readable record.
    if (text.size() < written_ && ::ftruncate(fd_, static_cast<off_t>(text.size())) != 0) {
        return false;
    }
    // After a failed truncation the old length stays, so the next shorter write tries again.
    written_ = text.size();
    return true;
}

void HeldInputFile::Remove() {
    if (fd_ >= 0) {
        ::close(fd_);
        // Makes the next Write open the path anew and create the file again.
        fd_ = -1;
    }
    ::unlink(path_.c_str());
    written_ = 0;
}

}  // namespace velquor
