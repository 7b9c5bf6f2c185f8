// The program serves the client's files by flat name from its own folder, only with the
// extensions .html, .htm, .js, .css and .ico, plus the home-screen app's manifest and icons by
// their exact names, labels every text file with the ISO-8859-1 charset, and answers 400 for
// anything else. These tests read the client's sources the way that server will hand them out.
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
const SERVED_BY_NAME =
    ['manifest.webmanifest', 'icon-192.png', 'icon-512.png', 'apple-touch-icon.png'];
const BINARY = /\.(ico|png)$/i;

// Width and height from a PNG's header, after checking that it is one.
function pngSize(name) {
    const png = fs.readFileSync(path.join(webDir, name));
    assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a],
                     `${name} is a PNG`);
    assert.equal(png.toString('latin1', 12, 16), 'IHDR', `${name} starts with its header`);
    return `${png.readUInt32BE(16)}x${png.readUInt32BE(20)}`;
}

describe('files served to the phone', () => {
    const files = copiedFiles();

    test('the copied set has the start page, the style, the icon and every module', () => {
        for (const required of ['index.html', 'style.css', 'favicon.ico', 'app.js']) {
            assert.ok(files.includes(required), `${required} is copied`);
        }
        const modules = fs.readdirSync(webDir).filter((name) => name.endsWith('.js'));
        assert.deepEqual([...modules].sort(), files.filter((name) => name.endsWith('.js')).sort());
        for (const name of files) {
            assert.ok(SERVED.test(name) || SERVED_BY_NAME.includes(name),
                      `${name} has an extension or a name the server serves`);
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
        for (const name of files.filter((file) => !BINARY.test(file))) {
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

    test('the home-screen app: manifest, icons of the sizes it states, the page\'s links', () => {
        const dispatcher =
            fs.readFileSync(path.join(webDir, '../src/http/dispatcher.cpp'), 'utf8');
        for (const name of SERVED_BY_NAME) {
            assert.ok(files.includes(name), `${name} is copied`);
            assert.ok(dispatcher.includes(`{"/${name}", `), `the server serves ${name} by name`);
        }
        const manifest = JSON.parse(read('manifest.webmanifest'));
        assert.equal(manifest.display, 'standalone');
        assert.ok(manifest.name && manifest.short_name.length <= 12, 'a name that fits an icon');
        // Relative, so that the app opens on whatever address the page was added from.
        for (const field of ['start_url', 'scope', 'id']) {
            assert.equal(manifest[field], './', field);
        }
        const css = read('style.css');
        const lightBackground = /--bg:\s*(#[0-9a-f]{6})/i.exec(css)[1];
        assert.equal(manifest.background_color, lightBackground);
        assert.equal(manifest.theme_color, lightBackground);
        const stated = manifest.icons.map(
            ({src, sizes, type, purpose}) => [src, sizes, type, purpose, pngSize(src)]);
        for (const [src, sizes, type, , actual] of stated) {
            assert.equal(actual, sizes, `${src} is as large as stated`);
            assert.equal(type, 'image/png', src);
            assert.ok(files.includes(src), `${src} is copied`);
        }
        const purposes = (size) => stated.filter(([, sizes]) => sizes === size)
                                       .flatMap(([, , , purpose]) => purpose.split(' '));
        assert.ok(purposes('192x192').includes('any'), 'Android\'s 192 icon');
        assert.ok(purposes('512x512').includes('any'), 'Android\'s 512 icon');
        assert.ok(purposes('512x512').includes('maskable'), 'an icon launchers may crop');
        assert.equal(pngSize('apple-touch-icon.png'), '180x180');

        const html = read('index.html');
        assert.match(html, /<link rel="manifest" href="manifest\.webmanifest">/);
        assert.match(html, /<link rel="apple-touch-icon" href="apple-touch-icon\.png">/);
        for (const meta of ['apple-mobile-web-app-capable', 'apple-mobile-web-app-title',
                            'apple-mobile-web-app-status-bar-style']) {
            assert.match(html, new RegExp(`<meta name="${meta}" content="[^"]+">`), meta);
        }
    });
});
