// The user's settings, kept in the phone's local storage between visits.

export const STORAGE_KEY = 'velquor.settings';

export const SPEED_MIN = 0.25;
export const SPEED_MAX = 4;

export const DEFAULT_SETTINGS = Object.freeze({
    speed: 1.5,
    acceleration: true,
    naturalScrolling: true,
    scrollSpeed: 1,
    coasting: true,
    longPressDrag: true,
    haptics: true,
});

const SPEEDS = ['speed', 'scrollSpeed'];
const SWITCHES = ['acceleration', 'naturalScrolling', 'coasting', 'longPressDrag', 'haptics'];

function clampSpeed(value, fallback) {
    const speed = Number(value);
    if (value === null || value === '' || typeof value === 'boolean' || !Number.isFinite(speed)) {
        return fallback;
    }
    return Math.min(SPEED_MAX, Math.max(SPEED_MIN, speed));
}

// Whatever is stored (an older version's, a hand-edited or a broken value) gives usable
// settings: an unknown or invalid field takes its default.
export function normalizeSettings(raw) {
    const source = raw !== null && typeof raw === 'object' ? raw : {};
    const settings = {};
    for (const key of SPEEDS) {
        settings[key] =
            key in source ? clampSpeed(source[key], DEFAULT_SETTINGS[key]) : DEFAULT_SETTINGS[key];
    }
    for (const key of SWITCHES) {
        settings[key] = typeof source[key] === 'boolean' ? source[key] : DEFAULT_SETTINGS[key];
    }
    return settings;
}

// Storage may be missing or refuse access (private browsing, blocked cookies): the touchpad
// then works with the defaults.
export function loadSettings(storage) {
    try {
        const text = storage?.getItem(STORAGE_KEY);
        return normalizeSettings(text ? JSON.parse(text) : null);
    } catch {
        return normalizeSettings(null);
    }
}

export function saveSettings(storage, settings) {
    try {
        storage?.setItem(STORAGE_KEY, JSON.stringify(normalizeSettings(settings)));
        return true;
    } catch {
        return false;
    }
}
