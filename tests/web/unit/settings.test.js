import assert from 'node:assert/strict';
import {describe, test} from 'node:test';

import {DEFAULT_SETTINGS, loadSettings, saveSettings, SPEED_MAX, SPEED_MIN, STORAGE_KEY,} from '../../../web/settings.js';

class MemoryStorage {
    constructor(items = {}) { this.items = new Map(Object.entries(items)); }
    getItem(key) { return this.items.has(key) ? this.items.get(key) : null; }
    setItem(key, value) { this.items.set(key, String(value)); }
}

const refusing = {
    getItem() { throw new Error('SecurityError'); },
    setItem() { throw new Error('QuotaExceededError'); },
};

describe('settings in local storage', () => {
    test('saved settings come back on the next visit', () => {
        const storage = new MemoryStorage();
        const mine = {
            speed: 2.25,
            acceleration: false,
            naturalScrolling: false,
            scrollSpeed: 0.5,
            coasting: false,
            longPressDrag: false,
            haptics: false,
        };
        assert.equal(saveSettings(storage, mine), true);
        assert.deepEqual(loadSettings(storage), mine);
    });

    test('missing, broken or strange stored values give usable settings', () => {
        const cases = [
            [null, DEFAULT_SETTINGS],
            ['not json', DEFAULT_SETTINGS],
            ['42', DEFAULT_SETTINGS],
            ['null', DEFAULT_SETTINGS],
            ['{"speed":"fast","acceleration":"no"}', DEFAULT_SETTINGS],
            ['{"speed":100}', {...DEFAULT_SETTINGS, speed: SPEED_MAX}],
            ['{"speed":-3}', {...DEFAULT_SETTINGS, speed: SPEED_MIN}],
            [
                '{"speed":"0.5","naturalScrolling":false}',
                {...DEFAULT_SETTINGS, speed: 0.5, naturalScrolling: false}
            ],
            ['{"acceleration":false,"extra":1}', {...DEFAULT_SETTINGS, acceleration: false}],
            // What an older version stored: the newer settings take their defaults.
            [
                '{"speed":1,"acceleration":false,"naturalScrolling":true}',
                {...DEFAULT_SETTINGS, speed: 1, acceleration: false}
            ],
            [
                '{"scrollSpeed":9,"coasting":false}',
                {...DEFAULT_SETTINGS, scrollSpeed: SPEED_MAX, coasting: false}
            ],
            [
                '{"scrollSpeed":0.1,"longPressDrag":0}',
                {...DEFAULT_SETTINGS, scrollSpeed: SPEED_MIN}
            ],
            ['{"scrollSpeed":null,"haptics":false}', {...DEFAULT_SETTINGS, haptics: false}],
        ];
        for (const [stored, expected] of cases) {
            const storage = new MemoryStorage(stored === null ? {} : {[STORAGE_KEY]: stored});
            assert.deepEqual(loadSettings(storage), expected, `stored ${stored}`);
        }
    });

    test('a browser that refuses storage still gets the defaults', () => {
        assert.deepEqual(loadSettings(refusing), DEFAULT_SETTINGS);
        assert.deepEqual(loadSettings(null), DEFAULT_SETTINGS);
        assert.equal(saveSettings(refusing, DEFAULT_SETTINGS), false);
    });
});
