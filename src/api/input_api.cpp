/*
 * Turns a request whose path names an input operation into mouse, wheel and keyboard events, or
 * into a new place for the QR window. The path is looked up in a constant table and checked
 * against the pairing rules, then the row's handler parses the parameters. A handler either
 * answers at once or returns work, which is wrapped in a job and submitted only when the caller
 * invokes response.Deferred. That work runs on the input thread and fills an answer of its own, so
 * it captures parsed values and never the request.
 */
#include "api/input_api.h"

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <utility>

#include "api/typing.h"
#include "common/text.h"

namespace velquor {

std::string GetRequestParam(std::span<const std::string> params, std::string_view name,
                            std::string_view defaultValue) {
    // Searched from the back, so the last of several equal names wins: "x=1" then "x=2" gives "2".
    for (auto it = params.rbegin(); it != params.rend(); ++it) {
        const std::string_view item = *it;
        const auto eq = item.find('=');
        // An item without "=" has an empty name, which no lookup asks for.
        if (eq != std::string_view::npos && item.substr(0, eq) == name) {
            // Only the first "=" separates, so "s=a=b" yields "a=b". An item such as "s=" yields
            // an empty string, not the default.
            return std::string(item.substr(eq + 1));
        }
    }
    return std::string(defaultValue);
}

std::int32_t GetRequestParamInt(std::span<const std::string> params, std::string_view name,
                                std::int32_t defaultValue) {
    // The default makes a round trip through text when the parameter is missing, and is passed
    // again as the fallback for text that is there but gives no integer.
    return IntegerTextOr(GetRequestParam(params, name, std::to_string(defaultValue)), defaultValue);
}

namespace {

// Whatever is not "right" counts as left, "middle" included: the middle button has an operation of
// its own.
MouseButton ButtonOf(std::span<const std::string> params) {
    return EqualsIgnoreAsciiCase(GetRequestParam(params, "btn", "left"), "right")
               ? MouseButton::Right
               : MouseButton::Left;
}

// Sets the status and, if there is a reason, the header that carries it; the body is left as it
// was.
void Refuse(TIdHTTPResponseInfo& response, int status, std::string reason) {
    response.ResponseNo = status;
    if (!reason.empty()) {
        response.CustomHeaders.emplace_back("X-Velquor-Reason", std::move(reason));
    }
}

// A huge delta would queue millions of wheel events in the window system.
std::int32_t WheelDeltaOf(std::span<const std::string> params) {
    // 100 notches of 120 make 12000, so a delta of 50000 is cut to 12000 and -50000 to -12000.
    // Without a delta the wheel turns one notch, 120.
    constexpr std::int32_t kMax = InputApi::kMaxWheelNotchesPerRequest * 120;
    return std::clamp(GetRequestParamInt(params, "delta", 120), -kMax, kMax);
}

std::string PositionJson(CursorPoint p, ScreenSize s) {
    return "{\"x\":" + std::to_string(p.x) + ",\"y\":" + std::to_string(p.y) +
           ",\"width\":" + std::to_string(s.width) + ",\"height\":" + std::to_string(s.height) +
           "}";
}

using InputWork = std::function<void(IInput&, TIdHTTPResponseInfo&)>;

// The answer waits until the queue has handed the events to the system or given up on them.
void Defer(IInputQueue& queue, TIdHTTPResponseInfo& response, bool alwaysRuns, InputWork work) {
    // Nothing is queued here, only once the caller invokes Deferred. The queue is captured by
    // reference and must outlive the response.
    response.Deferred = [&queue, alwaysRuns, work = std::move(work)](
                            std::function<void(TIdHTTPResponseInfo)> complete) {
        // Filled on the input thread, and read only when that same thread answers.
        auto answer = std::make_shared<TIdHTTPResponseInfo>();
        InputJob job;
        job.alwaysRuns = alwaysRuns;
        // Takes a copy of the work, as the captures of the enclosing lambda are const. The shared
        // pointer keeps the answer alive for both callbacks, even if a late job runs after
        // done(false) has been called.
        job.run = [work, answer](IInput& input) { work(input, *answer); };
        job.done = [answer, complete = std::move(complete)](bool handedOver) {
            if (handedOver) {
                complete(std::move(*answer));
                return;
            }
            // A new record, so that nothing the work may have written goes out with the 503, and a
            // job still to run late does not touch what is being sent.
            TIdHTTPResponseInfo refused;
            refused.ResponseNo = 503;
            complete(std::move(refused));
        };
        queue.Submit(std::move(job));
    };
}

// Press and release strictly alternate, so two clicks give down, up, down, up, and no button stays
// held at the end.
InputWork Clicks(MouseButton button, int clicks) {
    return [button, clicks](IInput& input, TIdHTTPResponseInfo&) {
        for (int i = 0; i < clicks; ++i) {
            input.Button(button, true);
            input.Button(button, false);
        }
    };
}

// What an operation's handler is given. It answers at once through `response`, or returns the
// work that the input thread does before the answer.
struct OperationCall {
    // A view of the request's own parameters, good only during the handler's call. Work runs later
    // and must capture copies.
    std::span<const std::string> params;
    // Not the record that the work receives: what a handler sets here counts only when it returns
    // no work.
    TIdHTTPResponseInfo& response;
    IQrWindowControl& qrWindow;
};

using Handler = std::optional<InputWork> (*)(const OperationCall& call);

std::optional<InputWork> Move(const OperationCall& call) {
    const std::int32_t x = GetRequestParamInt(call.params, "x", 0);
    const std::int32_t y = GetRequestParamInt(call.params, "y", 0);
    // Only the value 1 means absolute; abs=2 still moves relatively. Missing coordinates are 0,
    // which is no movement when relative but the point (0, 0) when absolute.
    const bool absolute = GetRequestParamInt(call.params, "abs", 0) == 1;
    return [x, y, absolute](IInput& input, TIdHTTPResponseInfo&) {
        if (absolute) {
            input.SetCursorPos(x, y);
        } else {
            // Relative in the system itself: a move from another client in between is kept.
            input.MoveRelative(x, y);
        }
    };
}

std::optional<InputWork> Click(const OperationCall& call) {
    return Clicks(ButtonOf(call.params), 1);
}

std::optional<InputWork> DoubleClick(const OperationCall& call) {
    return Clicks(ButtonOf(call.params), 2);
}

// Leaves the button held after the job; a later "/up.api" or ReleaseButton has to let go of it.
std::optional<InputWork> Down(const OperationCall& call) {
    const MouseButton button = ButtonOf(call.params);
    return [button](IInput& input, TIdHTTPResponseInfo&) { input.Button(button, true); };
}

std::optional<InputWork> Up(const OperationCall& call) {
    const MouseButton button = ButtonOf(call.params);
    return [button](IInput& input, TIdHTTPResponseInfo&) { input.Button(button, false); };
}

std::optional<InputWork> VerticalWheel(const OperationCall& call) {
    const std::int32_t delta = WheelDeltaOf(call.params);
    return [delta](IInput& input, TIdHTTPResponseInfo&) { input.Wheel(delta); };
}

std::optional<InputWork> HorizontalWheel(const OperationCall& call) {
    const std::int32_t delta = WheelDeltaOf(call.params);
    return [delta](IInput& input, TIdHTTPResponseInfo&) { input.HorizontalWheel(delta); };
}

std::optional<InputWork> Middle(const OperationCall& call) {
    const std::string action = GetRequestParam(call.params, "do", "click");
    if (EqualsIgnoreAsciiCase(action, "down") || EqualsIgnoreAsciiCase(action, "up")) {
        const bool down = EqualsIgnoreAsciiCase(action, "down");
        return [down](IInput& input, TIdHTTPResponseInfo&) {
            input.Button(MouseButton::Middle, down);
        };
    }
    // An unknown "do" falls through to a single click; only "double" gives two.
    return Clicks(MouseButton::Middle, EqualsIgnoreAsciiCase(action, "double") ? 2 : 1);
}

std::optional<InputWork> PressNamedKey(const OperationCall& call) {
    const std::optional<NamedKey> key = NamedKeyOf(GetRequestParam(call.params, "k", ""));
    // With no key to press, the request is answered 400 at once and nothing reaches the queue,
    // modifiers included.
    if (!key) {
        call.response.ResponseNo = 400;
        return std::nullopt;
    }
    const std::vector<NamedKey> mods = ModifiersOf(GetRequestParam(call.params, "mods", ""));
    return [key = *key, mods](IInput& input, TIdHTTPResponseInfo&) {
        for (const NamedKey mod : mods) {
            input.Key(mod, true);
        }
        input.Key(key, true);
        input.Key(key, false);
        // Released in reverse, so that the modifiers nest around the key: with A and B the order
        // is A down, B down, key down, key up, B up, A up. All of it is one job, and a modifier
        // left out here would stay held.
        for (auto it = mods.rbegin(); it != mods.rend(); ++it) {
            input.Key(*it, false);
        }
    };
}

std::optional<InputWork> Type(const OperationCall& call) {
    std::u32string text = TextToType(GetRequestParam(call.params, "s", ""));
    // Counts the UTF-32 characters that TextToType returned, not the bytes of the request. A text
    // over the limit is refused whole, never cut short.
    if (text.size() > kMaxTypedCharacters) {
        call.response.ResponseNo = 400;
        return std::nullopt;
    }
    return [text = std::move(text)](IInput& input, TIdHTTPResponseInfo& answer) {
        // The header appears only when something was skipped; the rest of the text has been typed
        // and the status is not changed.
        if (const std::size_t skipped = input.TypeText(text); skipped > 0) {
            answer.CustomHeaders.emplace_back("X-Velquor-Skipped", std::to_string(skipped));
        }
    };
}

// Only "fw" goes forward; a missing or unknown direction goes back.
std::optional<InputWork> BackOrForward(const OperationCall& call) {
    const NamedKey key = EqualsIgnoreAsciiCase(GetRequestParam(call.params, "dir", "back"), "fw")
                             ? NamedKey::BrowserForward
                             : NamedKey::BrowserBack;
    return [key](IInput& input, TIdHTTPResponseInfo&) {
        input.Key(key, true);
        input.Key(key, false);
    };
}

// Queued like the rest: the position is the one after every move before it.
std::optional<InputWork> Position(const OperationCall&) {
    return [](IInput& input, TIdHTTPResponseInfo& answer) {
        // Both values are read in the same job, so no other queued job comes between the position
        // and the screen size.
        const CursorPoint p = input.GetCursorPos();
        const ScreenSize s = input.PrimaryScreenSize();
        answer.ContentStream = std::make_unique<std::istringstream>(PositionJson(p, s));
        answer.SetContentType("text/html; charset=utf-8");
    };
}

// The window is placed at once, not through the input queue.
std::optional<InputWork> PlaceQrWindow(const OperationCall& call) {
    TQrFormSync sync;
    sync.Visible = GetRequestParamInt(call.params, "v", 1) != 0;
    // Hiding needs no geometry. When showing, each omitted field keeps its current value, so
    // "width=300" alone changes just the width.
    if (sync.Visible) {
        const QrGeometry g = call.qrWindow.CurrentGeometry();
        sync.Width = GetRequestParamInt(call.params, "width", g.Width);
        sync.Height = GetRequestParamInt(call.params, "height", g.Height);
        sync.Top = GetRequestParamInt(call.params, "top", g.Top);
        sync.Left = GetRequestParamInt(call.params, "left", g.Left);
    }
    call.qrWindow.Apply(sync);
    // No work means no deferred answer: the response goes out as it stands.
    return std::nullopt;
}

// Whether an operation's events still run once the queue has given up on them. Only a release
// does: a press that comes late is better dropped, a release dropped would leave the button
// held and drag whatever the user touches next.
enum class WhenLate { Dropped, Runs, RunsIfRelease };

struct Operation {
    std::string_view path;
    WhenLate whenLate;
    // Typing into a terminal is too much power for anyone who merely shares the network: these
    // need pairing on.
    bool types;
    // A plain function pointer, which lets the table be constexpr; a std::function could not be
    // held there.
    Handler handle;
};

// Every operation HandleApiRequest knows, in the order they came; paths compare ignoring case.
constexpr std::array<Operation, 13> kOperations{{
    {"/move.api", WhenLate::Dropped, false, Move},
    {"/click.api", WhenLate::Dropped, false, Click},
    {"/doubleclick.api", WhenLate::Dropped, false, DoubleClick},
    {"/down.api", WhenLate::Dropped, false, Down},
    {"/up.api", WhenLate::Runs, false, Up},
    {"/wheel.api", WhenLate::Dropped, false, VerticalWheel},
    {"/backfw.api", WhenLate::Dropped, false, BackOrForward},
    {"/pos.api", WhenLate::Dropped, false, Position},
    {"/qr.api", WhenLate::Dropped, false, PlaceQrWindow},
    {"/middle.api", WhenLate::RunsIfRelease, false, Middle},
    {"/hwheel.api", WhenLate::Dropped, false, HorizontalWheel},
    {"/key.api", WhenLate::Dropped, true, PressNamedKey},
    {"/text.api", WhenLate::Dropped, true, Type},
}};

// Null for an unknown path; otherwise a pointer into the constant table, valid for the whole run.
const Operation* OperationOf(std::string_view document) {
    const auto* it = std::find_if(
        kOperations.begin(), kOperations.end(),
        [document](const Operation& op) { return EqualsIgnoreAsciiCase(document, op.path); });
    return it == kOperations.end() ? nullptr : it;
}

}  // namespace

// Looks only at the path and the key, and changes nothing, so it can be asked before the
// parameters are known and again when the request is handled. An empty result means "not refused",
// also for a path that is no operation.
std::optional<InputApi::Refusal> InputApi::RefusalOf(const TIdHTTPRequestInfo& request) const {
    const Operation* op = OperationOf(request.Document);
    if (op == nullptr) {
        return std::nullopt;
    }
    // A missing key is compared as an empty one. This check fails only while pairing is required
    // and the next only while it is not, so a request never meets both reasons.
    if (!KeyAccepted(request.PairingKey.value_or(std::string()))) {
        return Refusal{403, "pairing-key"};
    }
    if (op->types && !PairingRequired()) {
        return Refusal{403, "pairing-off"};
    }
    return std::nullopt;
}

bool InputApi::PairingRequired() const {
    return pairing_ != nullptr && pairing_->Required();
}

bool InputApi::KeyAccepted(std::string_view key) const {
    return pairing_ == nullptr || !pairing_->Required() || pairing_->Matches(key);
}

// Must read the parameters as Down, Up and Middle do, defaults included, or the caller would track
// the wrong button. Clicks give no change, since they end released: "/middle.api" with do=down
// gives Middle held, with do=double nothing.
std::optional<InputApi::ButtonChange> InputApi::ButtonChangeOf(const TIdHTTPRequestInfo& request) {
    const std::string& doc = request.Document;
    if (EqualsIgnoreAsciiCase(doc, "/down.api") || EqualsIgnoreAsciiCase(doc, "/up.api")) {
        return ButtonChange{ButtonOf(request.Params), EqualsIgnoreAsciiCase(doc, "/down.api")};
    }
    if (EqualsIgnoreAsciiCase(doc, "/middle.api")) {
        const std::string action = GetRequestParam(request.Params, "do", "click");
        if (EqualsIgnoreAsciiCase(action, "down") || EqualsIgnoreAsciiCase(action, "up")) {
            return ButtonChange{MouseButton::Middle, EqualsIgnoreAsciiCase(action, "down")};
        }
    }
    return std::nullopt;
}

void InputApi::ReleaseButton(MouseButton button) {
    InputJob job;
    job.alwaysRuns = true;
    job.run = [button](IInput& input) { input.Button(button, false); };
    // Does nothing but has to be set, since calling an empty std::function throws.
    job.done = [](bool) {};
    input_.Submit(std::move(job));
}

// True means that the path was an operation, not that it succeeded: refusals and a handler's 400
// return true as well.
bool InputApi::HandleApiRequest(const TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response) {
    const Operation* op = OperationOf(request.Document);
    if (op == nullptr) {
        return false;
    }
    if (auto refusal = RefusalOf(request)) {
        Refuse(response, refusal->status, std::move(refusal->reason));
        return true;
    }
    // Comes after the refusal check, so only an accepted key gets here, and before the handler, so
    // even a request then answered 400 closes the window.
    if (PairingRequired()) {
        // A phone that has the key has scanned the code; a request without it (the start page
        // anyone may load) must not close the window for the one who still has to scan.
        qrWindow_.CloseSoonIfVisible();
    }
    if (std::optional<InputWork> work = op->handle({request.Params, response, qrWindow_})) {
        const auto isRelease = [&request] {
            const auto change = ButtonChangeOf(request);
            return change && !change->down;
        };
        // The parameters matter only for RunsIfRelease: "/middle.api" with do=up still runs late,
        // while do=down and do=click are dropped.
        const bool runsLate = op->whenLate == WhenLate::Runs ||
                              (op->whenLate == WhenLate::RunsIfRelease && isRelease());
        Defer(input_, response, runsLate, std::move(*work));
    }
    return true;
}

}  // namespace velquor
