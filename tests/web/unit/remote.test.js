import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {describe, test} from 'node:test';
import {fileURLToPath} from 'node:url';

import {remoteAction, setUpRemote} from '../../../web/remote.js';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const html = fs.readFileSync(path.join(root, 'web/index.html'), 'utf8');

// What each of the page's remote buttons must send, in the page's order, by its visible label.
const EXPECTED = [
    ['Previous', {key: 'Prev'}],
    ['Play / Pause', {key: 'PlayPause'}],
    ['Next', {key: 'Next'}],
    ['Volume down', {key: 'VolumeDown'}],
    ['Mute', {key: 'Mute'}],
    ['Volume up', {key: 'VolumeUp'}],
    ['Start show', {key: 'F5'}],
    ['Black screen', {text: 'b'}],
    ['End show', {key: 'Escape'}],
    ['Previous slide', {key: 'PageUp'}],
    ['Next slide', {key: 'PageDown'}],
];

function remoteSection() {
    const match = /<section id="remote"[^>]*>([\s\S]*?)<\/section>/.exec(html);
    assert.ok(match, 'index.html has the remote section');
    return match[1];
}

// The section's buttons as the page declares them: data attributes and visible label.
function declaredButtons() {
    return [...remoteSection().matchAll(/<button([^>]*)>([\s\S]*?)<\/button>/g)].map(
        ([, attributes, content]) => {
            const dataset = {};
            for (const [, name, value] of attributes.matchAll(/data-(\w+)="([^"]*)"/g)) {
                dataset[name] = value;
            }
            const label =
                content.replace(/<svg[\s\S]*?<\/svg>/g, '').replace(/<[^>]+>/g, '').trim();
            return {dataset, label, attributes};
        });
}

class FakeElement {
    constructor(dataset = {}) {
        this.dataset = dataset;
        this.hidden = true;
        this.attributes = {};
        this.classes = new Set();
        this.listeners = {};
        this.children = [];
        this.classList = {
            toggle: (name, on) => (on ? this.classes.add(name) : this.classes.delete(name)),
        };
    }
    setAttribute(name, value) { this.attributes[name] = value; }
    getAttribute(name) { return this.attributes[name] ?? null; }
    addEventListener(type, listener) { (this.listeners[type] ??= []).push(listener); }
    querySelectorAll() { return this.children; }
    fire(type) {
        for (const listener of this.listeners[type] ?? []) {
            listener({type});
        }
    }
}

function setUp(buttons = declaredButtons()) {
    const sent = [];
    const toggles = [];
    const panel = new FakeElement();
    panel.children = buttons.map(({dataset}) => new FakeElement(dataset));
    const opener = new FakeElement();
    const app = new FakeElement();
    const remote = setUpRemote({
        panel,
        opener,
        app,
        send: {key: (name) => sent.push({key: name}), text: (text) => sent.push({text})},
        before: () => sent.push('before'),
        onToggle: (open) => toggles.push(open),
    });
    return {remote, panel, opener, app, sent, toggles};
}

describe('the remote', () => {
    test('the page declares the media and slide keys, each labelled, in two named groups', () => {
        const buttons = declaredButtons();
        assert.deepEqual(
            buttons.map(({label, dataset}) => [label, remoteAction(dataset)]), EXPECTED);
        for (const {attributes} of buttons) {
            assert.match(attributes, /type="button"/);
        }
        const groups = [...remoteSection().matchAll(/role="group" aria-labelledby="([^"]+)"/g)];
        assert.equal(groups.length, 2);
        for (const [, id] of groups) {
            assert.match(remoteSection(), new RegExp(`id="${id}"[^>]*>[A-Z][a-z]+<`), id);
        }
        assert.match(
            html, /<button id="open-remote"[^>]*aria-label="Remote"[^>]*aria-expanded="false"/);
        assert.match(html, /<button id="open-remote"[^>]*aria-controls="remote"/);
    });

    test('every key it sends is a name the program knows', () => {
        const source = fs.readFileSync(path.join(root, 'src/api/typing.cpp'), 'utf8');
        const known =
            new Set([...source.matchAll(/\{"(\w+)", NamedKey::/g)].map(([, name]) => name));
        assert.ok(known.has('Enter'), 'the program\'s key table was read');
        for (const [label, action] of EXPECTED.filter(([, a]) => a.key)) {
            assert.ok(known.has(action.key), `${label}: ${action.key}`);
        }
    });

    test('a click sends its button\'s action once, after whatever is pending', () => {
        const {panel, sent} = setUp();
        for (const [index, [label, action]] of EXPECTED.entries()) {
            sent.length = 0;
            const button = panel.children[index];
            // A tap fires its touches and pointer events before the click: none of them sends.
            for (const type of ['touchstart', 'pointerdown', 'touchend', 'pointerup']) {
                button.fire(type);
            }
            assert.deepEqual(sent, [], `${label}: nothing before the click`);
            button.fire('click');
            assert.deepEqual(sent, ['before', action], label);
        }
    });

    test('attributes that name nothing send nothing', () => {
        const cases = [
            [{}, null],
            [{key: ''}, null],
            [{text: ''}, null],
            [{key: 'F5', text: 'b'}, {key: 'F5'}],
            [{text: 'b'}, {text: 'b'}],
        ];
        for (const [dataset, expected] of cases) {
            assert.deepEqual(remoteAction(dataset), expected, JSON.stringify(dataset));
        }
        const {panel, sent} = setUp([{dataset: {}}]);
        panel.children[0].fire('click');
        assert.deepEqual(sent, []);
    });

    test('the top-bar button opens and closes it, and says which', () => {
        const {remote, panel, opener, app, toggles} = setUp();
        const state = () =>
            [panel.hidden, opener.getAttribute('aria-expanded'), app.classes.has('remote-open')];
        opener.fire('click');
        assert.deepEqual(state(), [false, 'true', true]);
        opener.fire('click');
        assert.deepEqual(state(), [true, 'false', false]);
        opener.fire('click');
        remote.close();
        assert.deepEqual(state(), [true, 'false', false]);
        remote.close();
        assert.deepEqual(
            toggles, [true, false, true, false], 'closing a closed panel is no change');
    });
});
