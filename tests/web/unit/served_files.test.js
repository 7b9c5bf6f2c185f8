// The program serves the client's files by flat name from its own folder, only with the
// extensions .html, .htm, .js, .css and .ico, labels every text file with the ISO-8859-1
// charset, and answers 400 for anything else. These tests read the client's sources the way
// that server will hand them out.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {describe, test} from 'node:test';
import {fileURLToPath} from 'node:url';

const webDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../web');
const read = (name) => fs.readFileSync(path.join(webDir, name), 'utf8');

// The files the build copies beside the executable.
function copiedFiles() {
    const cmake = read('CMakeLists.txt');
    const block = /set\(VELQUOR_WEB_FILES([^)]*)\)/.exec(cmake);
    assert.ok(block, 'web/CMakeLists.txt lists VELQUOR_WEB_FILES');
    return block[1].split(/\s+/).filter(Boolean);
}

const SERVED = /\.(html|htm|js|css|ico)$/i;

describe('files served to the phone', () => {
    const files = copiedFiles();

    test('the copied set has the start page, the style, the icon and every module', () => {
        for (const required of ['index.html', 'style.css', 'favicon.ico', 'app.js']) {
            assert.ok(files.includes(required), `${required} is copied`);
        }
        const modules = fs.readdirSync(webDir).filter((name) => name.endsWith('.js'));
        assert.deepEqual([...modules].sort(), files.filter((name) => name.endsWith('.js')).sort());
        for (const name of files) {
            assert.match(name, SERVED, `${name} has an extension the server serves`);
            assert.doesNotMatch(name, /[/\\%]|\.\./, `${name} is a flat name the server accepts`);
            assert.ok(fs.statSync(path.join(webDir, name)).isFile(), `${name} exists`);
        }
    });

    test('modules import each other by flat names that are copied', () => {
        for (const name of files.filter((file) => file.endsWith('.js'))) {
            const source = read(name);
            for (const [, target] of source.matchAll(/\bfrom\s+'([^']+)'/g)) {
                assert.match(target, /^\.\/[^/]+\.js$/, `${name} imports ${target}`);
                assert.ok(
                    files.includes(target.slice(2)), `${name} imports ${target}, which is copied`);
            }
        }
    });

    test('the page refers only to copied files on its own server', () => {
        const html = read('index.html');
        const references = [...html.matchAll(/\b(?:src|href)="([^"]+)"/g)].map(([, ref]) => ref);
        assert.ok(references.length >= 2);
        for (const ref of references) {
            assert.ok(files.includes(ref), `index.html refers to ${ref}, which is copied`);
        }
        for (const name of files.filter((file) => !file.endsWith('.ico'))) {
            assert.doesNotMatch(
                read(name), /(?:https?:)?\/\/[a-z0-9.-]+\.[a-z]{2,}\//i,
                `${name} names another server`);
        }
        assert.match(html, /<link rel="stylesheet" href="style\.css">/);
    });

    test('the icon is an icon file', () => {
        const ico = fs.readFileSync(path.join(webDir, 'favicon.ico'));
        assert.deepEqual([...ico.subarray(0, 4)], [0, 0, 1, 0]);
        assert.ok(ico.readUInt16LE(4) >= 1);
    });
});
