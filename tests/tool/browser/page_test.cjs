// The pages that tolvanex --html writes, opened in headless Chromium as a person opens them: from
// the file, with the network shut off (every request other than the page's own file fails the
// test). Run by ctest (tests/tool/CMakeLists.txt) with node's test runner; the environment names
// the tool, the packages of the page's lock file and the tests' objects.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const TOOL = process.env.TOLVANEX_TOOL;
const EXAMPLES = process.env.TOLVANEX_EXAMPLES_DIR;
const TEST_DATA = process.env.TOLVANEX_TEST_DATA_DIR;
const { launch, openPage } = require('./headless_chromium.cjs');

const VIEWPORT = { width: 1000, height: 600 };
const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tolvanex-page-test-'));
let browser;

before(async () => {
    browser = await launch({ viewport: VIEWPORT });
});

after(async () => {
    if (browser) await browser.close();
    fs.rmSync(folder, { recursive: true, force: true });
});

function writeObj(name, points, faces) {
    const lines = points.map((p) => 'v ' + p.join(' '));
    // A face is its points from 0, or a line of its own (g NAME).
    for (const face of faces) {
        lines.push(typeof face === 'string' ? face : 'f ' + face.map((i) => i + 1).join(' '));
    }
    const file = path.join(folder, name);
    fs.writeFileSync(file, lines.join('\n') + '\n');
    return file;
}

// A unit square of two triangles: its diagonal 0-2 spins to 1-3.
const square = () => writeObj('square.obj', [[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]],
    [[0, 1, 2], [0, 2, 3]]);
// Four triangles around point 0: spun whole, two pairs spin into one new edge, leaving two
// coincident triangles on an edge of four polygons; the warnings concern all four.
const fan = () => writeObj('fan.obj', [[0, 0, 0], [1, 0, 0], [0, 1, 0], [-1, 0, 0], [0, -1, 0]],
    [[0, 1, 2], [0, 2, 3], [0, 3, 4], [0, 4, 1]]);
// A row of twelve unit quads along x, the first two in group "spun", the others in "kept": the
// spun edge is small against the row.
function row() {
    const points = [];
    for (let x = 0; x <= 12; ++x) points.push([x, 0, 0], [x, 1, 0]);
    const faces = [];
    for (let x = 0; x < 12; ++x) {
        if (x === 0) faces.push('g spun');
        if (x === 2) faces.push('g kept');
        faces.push([2 * x, 2 * x + 2, 2 * x + 3, 2 * x + 1]);
    }
    return writeObj('row.obj', points, faces);
}

// Runs the tool with --html; returns the page and the counts of its summary line.
function writePage(input, output, options = []) {
    const page = path.join(folder, path.basename(output) + '.html');
    const run = spawnSync(TOOL, [input, path.join(folder, output), '--html', page, ...options],
        { encoding: 'utf8' });
    assert.equal(run.status, 0, run.stderr);
    const summary = /of (\d+) polygons? selected.*; (\d+) edges? went away, (\d+) spun edges? took/
        .exec(run.stdout);
    assert.ok(summary, run.stdout);
    return {
        page,
        stderr: run.stderr,
        counts: { polygons: summary[1], removedEdges: summary[2], spunEdges: summary[3] },
    };
}

// Opens a page from its file and waits for it to draw or fail; any other request fails the test.
async function open(page, fragment = '', opened = browser) {
    const { tab, strayRequests, errors } = await openPage(opened.context, page, fragment);
    assert.deepEqual(strayRequests, [], 'the page asked for more than its own file');
    assert.deepEqual(errors, []);
    return tab;
}

const bodyData = (tab) => tab.evaluate(() => ({ ...document.body.dataset }));

// A square of two triangles, then 126 triangles apart: 128 triangles, whose sizes are one run
// of 128, the first count that takes two bytes.
function squareThenTriangles() {
    const points = [[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]];
    const faces = [[0, 1, 2], [0, 2, 3]];
    for (let k = 0; k < 126; ++k) {
        const first = points.length;
        points.push([2 + 2 * k, 0, 0], [3 + 2 * k, 0, 0], [2 + 2 * k, 1, 0]);
        faces.push([first, first + 1, first + 2]);
    }
    return writeObj('square-triangles.obj', points, faces);
}

test('pages of each form draw, with the counts of the run they show', async () => {
    const cases = [
        { name: 'a square of two triangles', input: square(), output: 'square-spun.obj', warned: '0',
            title: ['square.obj (OBJ, layer 1), symmetry off'] },
        { name: 'a layered LWO3 object, its second layer',
            input: path.join(TEST_DATA, 'lwo3/box3-uv-layers.lwo'), output: 'layers-spun.lwo',
            options: ['--layer', '2'], warned: '0', title: ['(LWO3, layer 2)'] },
        { name: 'an OBJ with symmetry', input: path.join(EXAMPLES, 'spider.obj'),
            output: 'spider-spun.obj', options: ['--symmetry', '--select', 'group:Brust'],
            warned: '0', title: ['qrn_Tolvanex+ on spider.obj', 'symmetry on'] },
        { name: 'a fan spun whole, which warns', input: fan(), output: 'fan-spun.obj', warned: '4',
            options: ['--backward'], title: ['qrn_Tolvanex- on fan.obj'] },
        { name: 'a run of 128 triangles', input: squareThenTriangles(),
            output: 'square-triangles-spun.obj', warned: '0', title: ['square-triangles.obj'] },
    ];
    for (const c of cases) {
        const written = writePage(c.input, c.output, c.options);
        if (c.warned === '0') assert.doesNotMatch(written.stderr, /warning/, c.name);
        const tab = await open(written.page);
        const data = await bodyData(tab);
        assert.equal(data.state, 'drawn', c.name + ': ' + data.error);
        assert.deepEqual(
            { polygons: data.polygons, removedEdges: data.removedEdges, spunEdges: data.spunEdges },
            written.counts, c.name);
        assert.equal(data.warnedPolygons, c.warned, c.name);
        const heading = await tab.textContent('h1');
        for (const words of c.title) assert.ok(heading.includes(words), c.name + ': ' + heading);
        assert.ok((await tab.textContent('#summary')).includes('spun edge'), c.name);
        await tab.close();
    }
});

test('names that look like HTML stay text in the title and the summary', async () => {
    // The summary names the input's path, which here holds "</script>" across two folders.
    const odd = path.join(folder, 'odd<', 'script>');
    fs.mkdirSync(odd, { recursive: true });
    const input = path.join(odd, '<b>&amp;.obj');
    fs.copyFileSync(square(), input);
    const tab = await open(writePage(input, 'odd-spun.obj').page);
    assert.equal((await bodyData(tab)).state, 'drawn');
    assert.equal(await tab.textContent('h1'), 'qrn_Tolvanex+ on <b>&amp;.obj (OBJ, layer 1), symmetry off');
    assert.ok((await tab.textContent('#summary')).includes('odd</script>/<b>&amp;.obj (OBJ)'));
    assert.equal(await tab.$$eval('h1 b, #summary b', (elements) => elements.length), 0);
    await tab.close();
});

// The fan after a square of two triangles apart from it: its polygons are 2 to 5.
const squareThenFan = () => writeObj('square-fan.obj',
    [[5, 0, 0], [6, 0, 0], [6, 1, 0], [5, 1, 0], [0, 0, 0], [1, 0, 0], [0, 1, 0], [-1, 0, 0], [0, -1, 0]],
    [[0, 1, 2], [0, 2, 3], [4, 5, 6], [4, 6, 7], [4, 7, 8], [4, 8, 5]]);

test('the warned polygons are listed, each entry framing its polygon at its OBJ line', async () => {
    const listed = async (input, output) => {
        const tab = await open(writePage(input, output).page);
        const entries = await tab.$$eval('#warned a', (links) =>
            links.map((link) => ({ text: link.textContent, href: link.getAttribute('href') })));
        return { tab, entries };
    };
    // The fan's faces are on lines 6 to 9, after its five points.
    const { tab, entries } = await listed(fan(), 'fan-listed.obj');
    assert.deepEqual(entries.map((entry) => entry.href),
        ['#frame=polygon:0', '#frame=polygon:1', '#frame=polygon:2', '#frame=polygon:3']);
    entries.forEach((entry, i) => assert.match(entry.text, new RegExp(`^polygon ${i}, line ${6 + i}: \\S`)));
    await tab.click('#warned a >> nth=2');
    await tab.waitForFunction(() => document.body.dataset.frame === 'polygon:2');
    await tab.close();
    // After the square, each entry tells what the warnings say of its own polygon, as for the fan
    // alone, not of the polygon whose place in the list it has.
    const shifted = await listed(squareThenFan(), 'square-fan-listed.obj');
    assert.deepEqual(shifted.entries.map((entry) => entry.href),
        ['#frame=polygon:2', '#frame=polygon:3', '#frame=polygon:4', '#frame=polygon:5']);
    shifted.entries.forEach((entry, i) => {
        assert.match(entry.text, new RegExp(`^polygon ${2 + i}, line ${12 + i}: `));
        assert.equal(entry.text.split(': ')[1], entries[i].text.split(': ')[1]);
    });
    await shifted.tab.close();
});

test('#frame= picks the first view, keys frame the rest', async () => {
    const page = writePage(row(), 'row-spun.obj', ['--select', 'group:spun']).page;
    const target = async (tab) => (await bodyData(tab)).cameraTarget.split(' ').map(Number);
    const near = (actual, expected) =>
        assert.ok(actual.every((value, i) => Math.abs(value - expected[i]) < 1e-5),
            `${actual} is not ${expected}`);

    let tab = await open(page, '#frame=polygon:4');
    assert.equal((await bodyData(tab)).frame, 'polygon:4');
    // Quad 4, which the spin left as it was, spans x 4 to 5.
    near(await target(tab), [4.5, 0.5, 0]);
    await tab.keyboard.press('a');
    await tab.waitForFunction(() => document.body.dataset.frame === 'all');
    near(await target(tab), [6, 0.5, 0]);
    // Panned away (a right-drag in the after panel), the same key frames the object again.
    const box = await tab.$eval('#view', (canvas) => canvas.getBoundingClientRect().toJSON());
    await tab.mouse.move(box.x + box.width * 0.75, box.y + box.height / 2);
    await tab.mouse.down({ button: 'right' });
    await tab.mouse.move(box.x + box.width * 0.6, box.y + box.height / 3, { steps: 5 });
    await tab.mouse.up({ button: 'right' });
    await tab.waitForFunction(() => document.body.dataset.cameraTarget !== '6 0.5 0');
    await tab.keyboard.press('a');
    await tab.waitForFunction(() => document.body.dataset.cameraTarget === '6 0.5 0');
    await tab.keyboard.press('s');
    await tab.waitForFunction(() => document.body.dataset.frame === 'spun');
    await tab.close();

    // Without a fragment (or with one that names nothing) the first view frames the spun edges
    // where they are small against the object, the whole object where they are not.
    const squarePage = writePage(square(), 'square-frame.obj').page;
    const cases = [
        [page, '', 'spun', ''],
        [page, '#frame=all', 'all', ''],
        [page, '#frame=polygon:12', 'spun', 'The layer has no polygon 12'],
        [page, '#frame=sideways', 'spun', 'Unknown view'],
        [squarePage, '', 'all', ''],
        [squarePage, '#frame=spun', 'spun', ''],
    ];
    for (const [written, fragment, frame, note] of cases) {
        tab = await open(written, fragment);
        assert.equal((await bodyData(tab)).frame, frame, fragment);
        assert.ok((await tab.textContent('#frame-note')).startsWith(note), fragment);
        await tab.close();
    }
});

// The screenshot, decoded by the browser's own PNG decoder: where the red and blue pixels are.
async function colourCentres(tab) {
    // The panels' labels name the colours in them: only the drawing is looked at.
    await tab.addStyleTag({ content: '.label { visibility: hidden; }' });
    const png = (await tab.screenshot()).toString('base64');
    const canvasBox = await tab.$eval('#view', (canvas) => {
        const box = canvas.getBoundingClientRect();
        return { x: box.x, y: box.y, width: box.width, height: box.height };
    });
    return tab.evaluate(async ({ png, canvasBox }) => {
        const bytes = Uint8Array.from(atob(png), (c) => c.charCodeAt(0));
        const image = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
        const canvas = new OffscreenCanvas(image.width, image.height);
        const context = canvas.getContext('2d');
        context.drawImage(image, 0, 0);
        const { data } = context.getImageData(0, 0, image.width, image.height);
        const found = { red: [], blue: [] };
        for (let y = Math.ceil(canvasBox.y); y < canvasBox.y + canvasBox.height; ++y) {
            for (let x = Math.ceil(canvasBox.x); x < canvasBox.x + canvasBox.width; ++x) {
                const at = (y * image.width + x) * 4;
                const [r, g, b] = [data[at], data[at + 1], data[at + 2]];
                // Near #d1261f and #1f6fd1, whatever antialiasing did to their lightness.
                if (r - g > 80 && r - b > 80) found.red.push([x - canvasBox.x, y - canvasBox.y]);
                if (b - r > 80 && b - g > 40) found.blue.push([x - canvasBox.x, y - canvasBox.y]);
            }
        }
        const centre = (points) => points.length === 0 ? null : [0, 1].map((axis) =>
            points.reduce((sum, point) => sum + point[axis], 0) / points.length);
        const span = (points, axis) => points.length === 0 ? null
            : [Math.min(...points.map((p) => p[axis])), Math.max(...points.map((p) => p[axis]))];
        return {
            red: { count: found.red.length, centre: centre(found.red), x: span(found.red, 0) },
            blue: { count: found.blue.length, centre: centre(found.blue), x: span(found.blue, 0) },
            width: canvasBox.width,
            height: canvasBox.height,
        };
    }, { png, canvasBox });
}

test('the spun edge is red in the after panel, the removed one blue in the before panel', async () => {
    const tab = await open(writePage(square(), 'square-shot.obj').page, '#frame=spun');
    const pixels = await colourCentres(tab);
    const half = pixels.width / 2;
    assert.ok(pixels.red.count > 50 && pixels.blue.count > 50, JSON.stringify(pixels));
    // Red only right of the divide, blue only left of it.
    assert.ok(pixels.red.x[0] >= half && pixels.blue.x[1] < half, JSON.stringify(pixels));
    // Framed, both diagonals cross their panel's middle, where the camera looks.
    const middles = { red: [half * 1.5, pixels.height / 2], blue: [half * 0.5, pixels.height / 2] };
    for (const colour of ['red', 'blue']) {
        const [x, y] = pixels[colour].centre;
        assert.ok(Math.hypot(x - middles[colour][0], y - middles[colour][1]) < pixels.height * 0.05,
            `${colour} centre ${x},${y} is not near ${middles[colour]}`);
    }
    await tab.close();
});

test('without WebGL the page says it cannot draw, to a test and to the person looking', async () => {
    const page = writePage(square(), 'square-nogl.obj').page;
    const noWebgl = await launch({ viewport: VIEWPORT, extraArgs: ['--disable-webgl', '--disable-3d-apis'] });
    try {
        const tab = await open(page, '', noWebgl);
        const data = await bodyData(tab);
        assert.equal(data.state, 'failed');
        assert.match(data.error, /WebGL/);
        assert.ok(await tab.isVisible('#failure'));
        assert.match(await tab.textContent('#failure'), /cannot be drawn here/);
        // The summary is there all the same.
        assert.match(await tab.textContent('#summary'), /1 spun edge took its place/);
    } finally {
        await noWebgl.close();
    }
});
