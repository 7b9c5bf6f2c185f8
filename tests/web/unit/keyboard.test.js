import assert from 'node:assert/strict';
import {describe, test} from 'node:test';

import {KeyboardInput, ModState} from '../../../web/keyboard.js';

import {FakeScheduler} from './fakes.js';

function setUp() {
    const sent = [];
    const scheduler = new FakeScheduler();
    const keyboard = new KeyboardInput(
        {
            text: (s) => sent.push(['text', s]),
            key: (name, mods) => sent.push(['key', name, ...mods]),
        },
        {scheduler});
    return {keyboard, sent, scheduler};
}

// Plays field events: ['input', value, isComposing] | ['compStart'] | ['compEnd', value] |
// ['keydown', key, value, {isComposing, keyCode}] | ['before', inputType, value] |
// ['press', name] | ['mod', name] | ['task'] (the browser's task is over: its zero timers run).
function play(events) {
    const {keyboard, sent, scheduler} = setUp();
    const handled = [];
    for (const [kind, a, b, c] of events) {
        if (kind === 'task') {
            scheduler.advanceTo(scheduler.now + 1);
        } else if (kind === 'input') {
            keyboard.input(a, b ?? false);
        } else if (kind === 'compStart') {
            keyboard.compositionStart();
        } else if (kind === 'compEnd') {
            keyboard.compositionEnd(a);
        } else if (kind === 'keydown') {
            handled.push(keyboard.keyDown(a, b, c));
        } else if (kind === 'before') {
            handled.push(keyboard.beforeInput(a, b));
        } else if (kind === 'press') {
            keyboard.press(a);
        } else if (kind === 'mod') {
            keyboard.toggleModifier(a);
        }
    }
    return {sent, handled, keyboard};
}

describe('typing through the field', () => {
    const cases = [
        // [name, events, expected requests]
        [
            'each typed character goes out as it is typed',
            [['input', 'h'], ['input', 'hé'], ['input', 'hél']],
            [['text', 'h'], ['text', 'é'], ['text', 'l']]
        ],
        [
            'a composed word goes out once, when committed',
            [
                ['compStart'],
                ['input', 'h', true],
                ['input', 'he', true],
                ['input', 'hel', true],
                ['compEnd', 'hello'],
                ['input', 'hello', false],
            ],
            [['text', 'hello']]
        ],
        [
            'a Japanese composition sends only the chosen characters',
            [['compStart'], ['input', 'に', true], ['input', 'にほ', true], ['compEnd', '日本']],
            [['text', '日本']]
        ],
        [
            'an autocorrected word is replaced on the PC: backspaces, then the new word',
            [['input', 'teh '], ['compStart'], ['compEnd', 'the '], ['input', 'the ']],
            [
                ['text', 'teh '], ['key', 'Backspace'], ['key', 'Backspace'], ['key', 'Backspace'],
                ['text', 'he ']
            ]
        ],
        [
            'deleting in the field deletes on the PC',
            [['input', 'abc'], ['input', 'ab'], ['input', '']],
            [['text', 'abc'], ['key', 'Backspace'], ['key', 'Backspace'], ['key', 'Backspace']]
        ],
        [
            'an emoji counts as one character to delete', [['input', 'a🙂'], ['input', 'a']],
            [['text', 'a🙂'], ['key', 'Backspace']]
        ],
        [
            'Backspace in an empty field still reaches the PC (key event)',
            [['keydown', 'Backspace', '']], [['key', 'Backspace']]
        ],
        [
            'Backspace in an empty field still reaches the PC (Android: beforeinput only)',
            [['keydown', 'Unidentified', ''], ['before', 'deleteContentBackward', '']],
            [['key', 'Backspace']]
        ],
        [
            'Enter sends what is pending, then Enter',
            [['input', 'hi'], ['keydown', 'Enter', 'hi!']],
            [['text', 'hi'], ['text', '!'], ['key', 'Enter']]
        ],
        [
            'a line break from a keyboard without key codes is Enter',
            [['input', 'x'], ['before', 'insertLineBreak', 'x']], [['text', 'x'], ['key', 'Enter']]
        ],
        [
            'keys during a composition belong to the composition',
            [
                ['compStart'],
                ['keydown', 'Enter', 'ab', {isComposing: true}],
                ['keydown', 'Backspace', '', {isComposing: true}],
            ],
            []
        ],
    ];
    for (const [name, events, expected] of cases) {
        test(name, () => assert.deepEqual(play(events).sent, expected));
    }
});

describe('the Enter that confirms a conversion', () => {
    const kana = [['compStart'], ['input', 'に', true], ['input', 'にほん', true]];
    const cases = [
        // [name, events, expected requests]
        [
            'Chrome: the Enter comes during the composition, marked isComposing',
            [
                ...kana,
                ['keydown', 'Enter', '日本', {isComposing: true, keyCode: 229}],
                ['compEnd', '日本'],
                ['input', '日本', false],
                ['task'],
            ],
            [['text', '日本']]
        ],
        [
            'Safari: the Enter comes after compositionend, with key code 229',
            [
                ...kana,
                ['input', '日本', true],
                ['compEnd', '日本'],
                ['keydown', 'Enter', '日本', {keyCode: 229}],
                ['task'],
            ],
            [['text', '日本']]
        ],
        [
            'Safari: the Enter after compositionend in the same task, with Enter\'s own code',
            [...kana, ['compEnd', '日本'], ['keydown', 'Enter', '日本', {keyCode: 13}], ['task']],
            [['text', '日本']]
        ],
        [
            'a key code 229 outside a composition is the input method\'s too',
            [['input', 'a'], ['task'], ['keydown', 'Enter', 'a', {keyCode: 229}]], [['text', 'a']]
        ],
        [
            'an Enter pressed after the conversion, in a task of its own, is sent',
            [
                ...kana,
                ['compEnd', '日本'],
                ['keydown', 'Enter', '日本', {keyCode: 229}],
                ['task'],
                ['keydown', 'Enter', '日本', {keyCode: 13}],
            ],
            [['text', '日本'], ['key', 'Enter']]
        ],
        [
            'an Enter after a composed word, in a task of its own, is sent (Android)',
            [
                ['compStart'],
                ['input', 'hello', true],
                ['compEnd', 'hello'],
                ['task'],
                ['keydown', 'Enter', 'hello', {keyCode: 13}],
            ],
            [['text', 'hello'], ['key', 'Enter']]
        ],
    ];
    for (const [name, events, expected] of cases) {
        test(name, () => assert.deepEqual(play(events).sent, expected));
    }

    test('the swallowed Enter keeps its default for the input method', () => {
        const {handled} =
            play([...kana, ['compEnd', '日本'], ['keydown', 'Enter', '日本', {keyCode: 229}]]);
        assert.deepEqual(handled, [false]);
    });
});

describe('special keys and sticky modifiers', () => {
    const cases = [
        // [name, events, expected requests]
        ['a special key alone', [['press', 'Escape']], [['key', 'Escape']]],
        [
            'a modifier tapped once applies to the next key only',
            [['mod', 'ctrl'], ['press', 'Home'], ['press', 'Home']],
            [['key', 'Home', 'ctrl'], ['key', 'Home']]
        ],
        [
            'tapped twice it locks until tapped again',
            [
                ['mod', 'shift'],
                ['mod', 'shift'],
                ['press', 'Right'],
                ['press', 'Right'],
                ['mod', 'shift'],
                ['press', 'Right'],
            ],
            [['key', 'Right', 'shift'], ['key', 'Right', 'shift'], ['key', 'Right']]
        ],
        [
            'several modifiers combine, in a fixed order',
            [['mod', 'alt'], ['mod', 'ctrl'], ['press', 'Delete']],
            [['key', 'Delete', 'ctrl', 'alt']]
        ],
        [
            'a locked one stays while a one-shot one goes',
            [
                ['mod', 'ctrl'], ['mod', 'ctrl'], ['mod', 'shift'], ['press', 'Tab'],
                ['press', 'Tab']
            ],
            [['key', 'Tab', 'ctrl', 'shift'], ['key', 'Tab', 'ctrl']]
        ],
        [
            'Enter and Backspace from the field take the modifiers too',
            [['mod', 'super'], ['keydown', 'Backspace', '']], [['key', 'Backspace', 'super']]
        ],
    ];
    for (const [name, events, expected] of cases) {
        test(name, () => assert.deepEqual(play(events).sent, expected));
    }

    test('the modifier states go off, once, locked, off', () => {
        const {keyboard} = setUp();
        const states = [1, 2, 3].map(() => keyboard.toggleModifier('alt'));
        assert.deepEqual(states, [ModState.ONCE, ModState.LOCKED, ModState.OFF]);
    });

    test('the page is told what the modifiers look like after each change', () => {
        const seen = [];
        const keyboard = new KeyboardInput(
            {text: () => {}, key: () => {}, onModifiers: (mods) => seen.push(mods.ctrl)});
        keyboard.toggleModifier('ctrl');
        keyboard.press('End');
        assert.deepEqual(seen, [ModState.ONCE, ModState.OFF]);
    });
});
