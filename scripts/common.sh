# Shared by run.sh and test.sh: package lists and the installer.

# The Debian release these scripts run on (12 "bookworm" or 13 "trixie"): package names that
# differ between the two are chosen by it below.
DEBIAN_CODENAME=$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")
case "$DEBIAN_CODENAME" in
    bookworm | trixie) ;;
    *)
        echo "velquor: these scripts know Debian 12 (bookworm) and 13 (trixie), not" \
            "\"${DEBIAN_CODENAME:-an unnamed release}\" (/etc/os-release): using Debian 13's package names" >&2
        ;;
esac

# Building the program: compiler, CMake and the libraries it links. Nothing that only the tests
# need: the release preset builds the program and its web files alone.
# What differs per release goes into RELEASE_BUILD_PACKAGES: Debian 13 made pkg-config a
# transitional package for pkgconf, and has libei: Wayland input through libei. Debian 12 has no
# libei-dev, and the build then leaves libei out: the portal's D-Bus calls carry the input.
# xkbcommon reads and writes the keymaps of Wayland keyboards (libei's, the wlroots virtual one).
case "$DEBIAN_CODENAME" in
    bookworm) RELEASE_BUILD_PACKAGES="pkg-config" ;;
    *) RELEASE_BUILD_PACKAGES="pkgconf libei-dev" ;;
esac
BUILD_PACKAGES="cmake ninja-build g++ $RELEASE_BUILD_PACKAGES libboost-dev libx11-dev libxtst-dev
    libxrandr-dev qt6-base-dev libqrcodegencpp-dev libwayland-dev wayland-protocols libxkbcommon-dev"
# Running it from scripts/run.sh: a virtual display where there is no desktop, getcap for the
# port-80 check, Qt's Wayland platform for Wayland desktops without Xwayland.
RUN_PACKAGES="xvfb xauth libcap2-bin qt6-wayland"
# Packaging the .deb: dpkg-shlibdeps (dpkg-dev) works out Depends, CPack's DEB generator calls
# `file`.
PACKAGE_PACKAGES="dpkg-dev file"
# The fuzzer (scripts/fuzz.sh): clang and its runtime libraries (libFuzzer and the sanitizers),
# which clang only recommends, so --no-install-recommends would leave them out. Both come from
# Debian's llvm-defaults, so the runtime is always the default clang's (14 on Debian 12, 19 on 13).
FUZZ_PACKAGES="clang libclang-rt-dev"
# Real Wayland desktops for the portal input tests: headless GNOME (mutter, with Xwayland for the
# program's windows) and KDE (kwin) with their desktop portals, a GTK 4 window to observe input
# from Python, and the accessibility bus to answer GNOME's permission dialog; sway for the
# wlroots family, which offers virtual input protocols instead of a remote desktop portal (it
# refuses to run as root: its tests add a user of their own with passwd's useradd).
WAYLAND_TEST_PACKAGES="mutter xwayland xdg-desktop-portal xdg-desktop-portal-gnome kwin-wayland
    xdg-desktop-portal-kde qtwayland5 python3-gi gir1.2-gtk-4.0 python3-pyatspi gir1.2-atspi-2.0
    at-spi2-core sway passwd"
# Plasma 6 (Debian 13): kwin's plugins, among them the screencast protocol without which the KDE
# portal refuses every session, are in kwin-common, which kwin-wayland no longer pulls in;
# plasma-workspace holds the session's application menu (through which kwin finds the portal's
# desktop file, the protocols it may bind) and the portal's dialogs. On Debian 12 kwin-wayland
# pulls kwin-common in, and Plasma 5.27 needs no menu and asks nothing.
case "$DEBIAN_CODENAME" in
    bookworm) ;;
    *) WAYLAND_TEST_PACKAGES="$WAYLAND_TEST_PACKAGES kwin-common plasma-workspace" ;;
esac
# The page also runs in Firefox ESR and in WebKitGTK's MiniBrowser (in libwebkit2gtk-4.1-0),
# driven by WebKitWebDriver: Debian 12's webkit2gtk-driver, which Debian 13 renamed
# webkitgtk-webdriver (keeping the old name as a transitional package).
case "$DEBIAN_CODENAME" in
    bookworm) BROWSER_TEST_PACKAGES="chromium firefox-esr webkit2gtk-driver" ;;
    *) BROWSER_TEST_PACKAGES="chromium firefox-esr webkitgtk-webdriver" ;;
esac
# Everything the tests call. GoogleTest's built libraries come from libgtest-dev/libgmock-dev
# (the googletest package holds sources only); the web tests run on Debian's Node.js and npm;
# the lossy-link test drops packets with nftables (nft) in a network namespace of its own; the
# .local name's test runs avahi-daemon on a private bus and resolves with avahi-resolve.
TEST_PACKAGES="curl python3 libgtest-dev libgmock-dev $PACKAGE_PACKAGES desktop-file-utils xvfb xauth
    x11-utils xdotool xinput trayer openbox zbar-tools imagemagick $BROWSER_TEST_PACKAGES nodejs npm
    iproute2 dbus nftables nginx-light fonts-dejavu-core avahi-daemon avahi-utils $FUZZ_PACKAGES
    $WAYLAND_TEST_PACKAGES"
# The Windows build: cross compiler, Wine to run its tests (64-bit only, no i386), zip and unzip
# for the package, ss (iproute2) to read the port a test program listens on.
WINDOWS_PACKAGES="g++-mingw-w64-x86-64 wine wine64 zip unzip xvfb xauth curl python3 xdotool iproute2
    zbar-tools googletest libboost-dev cmake ninja-build"

as_root() {
    if [ "$(id -u)" = 0 ]; then
        "$@"
    elif command -v sudo >/dev/null 2>&1; then
        sudo "$@"
    else
        echo "velquor: installing packages needs root; run this as root or install sudo" >&2
        return 1
    fi
}

# Installs whatever of the given Debian packages is missing; does nothing when all are there.
install_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        # npm is optional where Node.js comes with its own (NodeSource's nodejs bundles npm).
        if [ "$pkg" = npm ] && command -v npm >/dev/null 2>&1; then
            continue
        fi
        if [ "$pkg" = nodejs ] && command -v node >/dev/null 2>&1; then
            continue
        fi
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "velquor: installing ${missing[*]}"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
        --no-install-recommends "${missing[@]}"
}

# Exports SOURCE_DATE_EPOCH (unless set already) and TZ=UTC for what we ship: every time stamp
# in the zip and the .deb is the last commit's time, or outside a checkout the packaging
# changelog's, so that two builds of one commit give the same bytes.
export_source_date_epoch() {
    if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
        SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null ||
            dpkg-parsechangelog -STimestamp -l packaging/changelog.Debian 2>/dev/null) || {
            echo "velquor: neither git history nor dpkg-parsechangelog to date the build:" \
                "set SOURCE_DATE_EPOCH" >&2
            return 1
        }
    fi
    export SOURCE_DATE_EPOCH TZ=UTC
}
