// The user's settings, kept in the phone's local storage between visits.

export const STORAGE_KEY = 'velquor.settings';

export const SPEED_MIN = 0.25;
export const SPEED_MAX = 4;

export const DEFAULT_SETTINGS = Object.freeze({
    speed: 1.5,
    acceleration: true,
    naturalScrolling: true,
});

function clampSpeed(value) {
    const speed = Number(value);
    if (!Number.isFinite(speed)) {
        return DEFAULT_SETTINGS.speed;
    }
    return Math.min(SPEED_MAX, Math.max(SPEED_MIN, speed));
}

// Whatever is stored (an older version's, a hand-edited or a broken value) gives usable
// settings: an unknown or invalid field takes its default.
export function normalizeSettings(raw) {
    const source = raw !== null && typeof raw === 'object' ? raw : {};
    return {
        speed: 'speed' in source ? clampSpeed(source.speed) : DEFAULT_SETTINGS.speed,
        acceleration: typeof source.acceleration === 'boolean' ? source.acceleration :
                                                                 DEFAULT_SETTINGS.acceleration,
        naturalScrolling: typeof source.naturalScrolling === 'boolean' ?
            source.naturalScrolling :
            DEFAULT_SETTINGS.naturalScrolling,
    };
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
