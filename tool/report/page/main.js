// The page that tolvanex --html writes: the object before and after an edge spin, side by side,
// seen through one camera, with the spun edges in the after panel and the edges that went away in
// the before panel.
//
// The tool writes the run (names, counts, warnings) as JSON and the mesh as base64 of compact
// binary arrays into the page (see tool/report/page.h for their layout); this script decodes them,
// builds one BufferGeometry per panel over the same points, and renders both panels with one
// renderer, each in its own scissor rectangle. Nothing is fetched: three.js is bundled in.
import {
    Box3,
    BufferAttribute,
    BufferGeometry,
    Color,
    DirectionalLight,
    DoubleSide,
    HemisphereLight,
    LineBasicMaterial,
    LineSegments,
    Mesh,
    MeshPhongMaterial,
    PerspectiveCamera,
    Scene,
    Sphere,
    Vector3,
    WebGLRenderer,
} from 'three';
import { OrbitControls } from 'three/examples/jsm/controls/OrbitControls.js';
import { LineMaterial } from 'three/examples/jsm/lines/LineMaterial.js';
import { LineSegments2 } from 'three/examples/jsm/lines/LineSegments2.js';
import { LineSegmentsGeometry } from 'three/examples/jsm/lines/LineSegmentsGeometry.js';

const SPUN_COLOUR = 0xd1261f;
const REMOVED_COLOUR = 0x1f6fd1;
const EDGE_COLOUR = 0x9aa0a8;
const FACE_COLOUR = 0xeeece8;
const WARNED_COLOUR = 0xf0c419;
const BACKGROUND = 0xffffff;
// The spun region is framed first when it is at most this part of the object's size.
const SMALL_REGION = 1 / 3;
// Objects of up to so many polygons are drawn with smoothed (multisampled) edges.
const SMOOTHED_AT_MOST = 100000;
// Spun or removed edges up to so many are drawn wide; more, one pixel wide.
const WIDE_AT_MOST = 20000;

// ---- Decoding ----------------------------------------------------------------------------

// An array's bytes: base64 of its zlib stream, inflated by the browser's own DecompressionStream.
async function bytesOf(id) {
    const text = document.getElementById(id).textContent.trim();
    let packed;
    if (typeof Uint8Array.fromBase64 === 'function') {
        packed = Uint8Array.fromBase64(text);
    } else {
        const binary = atob(text);
        packed = new Uint8Array(binary.length);
        for (let i = 0; i < binary.length; ++i) packed[i] = binary.charCodeAt(i);
    }
    const stream = new Blob([packed]).stream().pipeThrough(new DecompressionStream('deflate'));
    return new Uint8Array(await new Response(stream).arrayBuffer());
}

// Unsigned LEB128 numbers, as the tool writes them, `count` of them, into an array of `Type`.
function readVarints(bytes, count, Type = Uint32Array) {
    const values = new Type(count);
    let at = 0;
    for (let i = 0; i < count; ++i) {
        let value = 0;
        let scale = 1;
        for (;;) {
            if (at >= bytes.length) throw new Error('the mesh data ends early');
            const byte = bytes[at++];
            value += (byte & 0x7f) * scale;
            if (byte < 0x80) break;
            scale *= 128;
        }
        values[i] = value;
    }
    if (at !== bytes.length) throw new Error('the mesh data is longer than its counts');
    return values;
}

// Ascending indices, each written as its difference from the one before.
function readAscending(bytes, count) {
    const values = readVarints(bytes, count);
    for (let i = 1; i < count; ++i) values[i] += values[i - 1];
    return values;
}

// Point indices, each written as the zigzag of its difference from the index before it.
// The zigzag of a step between 32-bit indices takes up to 33 bits: read as doubles.
function readCorners(bytes, count) {
    const zigzags = readVarints(bytes, count, Float64Array);
    const values = new Uint32Array(count);
    let previous = 0;
    for (let i = 0; i < count; ++i) {
        const zigzag = zigzags[i];
        previous += zigzag % 2 === 0 ? zigzag / 2 : -(zigzag + 1) / 2;
        values[i] = previous;
    }
    return values;
}

// Polygon sizes written as runs: pairs of (size, how many polygons in a row have it).
function readSizes(bytes, runs, polygons) {
    const pairs = readVarints(bytes, runs * 2);
    const sizes = new Uint32Array(polygons);
    let at = 0;
    for (let run = 0; run < runs; ++run) {
        const size = pairs[run * 2];
        const length = pairs[run * 2 + 1];
        if (at + length > polygons) throw new Error('the polygon sizes run past the polygons');
        sizes.fill(size, at, at + length);
        at += length;
    }
    if (at !== polygons) throw new Error('the polygon sizes do not cover every polygon');
    return sizes;
}

async function decodeMesh(run) {
    const counts = run.arrays;
    const [pointBytes, sizeBytes, cornerBytes, changedBytes, changedSizeBytes, changedCornerBytes,
        spunBytes, removedBytes, ...warnedBytes] = await Promise.all([
        'tolvanex-points', 'tolvanex-sizes', 'tolvanex-corners', 'tolvanex-changed',
        'tolvanex-changed-sizes', 'tolvanex-changed-corners', 'tolvanex-spun', 'tolvanex-removed',
        ...run.warnings.map((_, i) => 'tolvanex-warned-' + i)].map(bytesOf));
    const points = new Float32Array(pointBytes.buffer, 0, pointBytes.length / 4);
    if (points.length !== counts.points * 3) throw new Error('the points do not match their count');
    const sizes = readSizes(sizeBytes, counts.sizeRuns, counts.polygons);
    let cornerCount = 0;
    for (const size of sizes) cornerCount += size;
    const corners = readCorners(cornerBytes, cornerCount);
    const changed = readAscending(changedBytes, counts.changed);
    const changedSizes = readVarints(changedSizeBytes, counts.changed);
    let changedCornerCount = 0;
    for (const size of changedSizes) changedCornerCount += size;
    const changedCorners = readCorners(changedCornerBytes, changedCornerCount);
    const spun = readCorners(spunBytes, counts.spunEdges * 2);
    const removed = readCorners(removedBytes, counts.removedEdges * 2);
    const warnings = run.warnings.map((warning, i) => readAscending(warnedBytes[i], warning.polygons));
    for (const list of [corners, changedCorners, spun, removed]) {
        for (const point of list) {
            if (point >= counts.points) throw new Error('the mesh names a point it lacks');
        }
    }
    for (const list of [changed, ...warnings]) {
        if (list.length > 0 && list[list.length - 1] >= counts.polygons) {
            throw new Error('the mesh names a polygon it lacks');
        }
    }
    return { points, sizes, corners, changed, changedSizes, changedCorners, spun, removed, warnings };
}

// ---- Geometry ----------------------------------------------------------------------------

// The polygons' first corners, from their sizes.
function startsOf(sizes) {
    const starts = new Uint32Array(sizes.length + 1);
    for (let i = 0; i < sizes.length; ++i) starts[i + 1] = starts[i] + sizes[i];
    return starts;
}

// A polygon's triangles (a fan from its first corner) and its edges, appended at `faces` and
// `edges`, from `first`. Returns how many face and edge indices it appended.
function polygonIndices(corners, first, size, faces, faceAt, edges, edgeAt) {
    let f = faceAt;
    let e = edgeAt;
    if (size >= 3) {
        for (let k = 1; k + 1 < size; ++k) {
            faces[f++] = corners[first];
            faces[f++] = corners[first + k];
            faces[f++] = corners[first + k + 1];
        }
        for (let k = 0; k < size; ++k) {
            edges[e++] = corners[first + k];
            edges[e++] = corners[first + ((k + 1) % size)];
        }
    } else if (size === 2) {
        edges[e++] = corners[first];
        edges[e++] = corners[first + 1];
    }
    return [f - faceAt, e - edgeAt];
}

function faceCount(size) {
    return size >= 3 ? (size - 2) * 3 : 0;
}

function edgeCount(size) {
    return size >= 3 ? size * 2 : size === 2 ? 2 : 0;
}

// Triangles and edges of every polygon; where `changedOf` gives a polygon a place among the
// changed ones (not -1), with its corners from the changed polygons' lists.
function meshIndices(mesh, starts, changedOf, changedStarts) {
    let faceTotal = 0;
    let edgeTotal = 0;
    const polygons = mesh.sizes.length;
    for (let i = 0; i < polygons; ++i) {
        const size = changedOf && changedOf[i] >= 0 ? mesh.changedSizes[changedOf[i]] : mesh.sizes[i];
        faceTotal += faceCount(size);
        edgeTotal += edgeCount(size);
    }
    const faces = new Uint32Array(faceTotal);
    const edges = new Uint32Array(edgeTotal);
    let f = 0;
    let e = 0;
    for (let i = 0; i < polygons; ++i) {
        const k = changedOf ? changedOf[i] : -1;
        const [df, de] = k >= 0
            ? polygonIndices(mesh.changedCorners, changedStarts[k], mesh.changedSizes[k], faces, f, edges, e)
            : polygonIndices(mesh.corners, starts[i], mesh.sizes[i], faces, f, edges, e);
        f += df;
        e += de;
    }
    return { faces, edges };
}

function geometryOf(position, indices) {
    const geometry = new BufferGeometry();
    geometry.setAttribute('position', position);
    geometry.setIndex(new BufferAttribute(indices, 1));
    return geometry;
}

function facesObject(position, faces, colour) {
    const material = new MeshPhongMaterial({
        color: colour,
        flatShading: true,
        side: DoubleSide,
        shininess: 0,
        // Faces a little behind their edges, so that the edges show on them.
        polygonOffset: true,
        polygonOffsetFactor: 1,
        polygonOffsetUnits: 1,
    });
    return new Mesh(geometryOf(position, faces), material);
}

function edgesObject(position, edges, colour) {
    return new LineSegments(geometryOf(position, edges), new LineBasicMaterial({ color: colour }));
}

// The spun or removed edges, wider than the others (in CSS pixels), so that they stand out of the
// mesh; `hidden` draws them where faces hide them, faint through the faces, so that none of them
// is lost behind the object. Null when there are none.
function markedEdgesObject(points, position, pairs, colour, hidden) {
    if (pairs.length === 0) return null;
    if (pairs.length / 2 > WIDE_AT_MOST) {
        // So many are finer than a pixel seen whole; a software renderer draws them one wide.
        const material = new LineBasicMaterial({ color: colour, transparent: hidden, opacity: hidden ? 0.3 : 1,
            depthTest: !hidden });
        return new LineSegments(geometryOf(position, pairs), material);
    }
    const positions = new Float32Array(pairs.length * 3);
    for (let i = 0; i < pairs.length; ++i) {
        const from = pairs[i] * 3;
        positions[i * 3] = points[from];
        positions[i * 3 + 1] = points[from + 1];
        positions[i * 3 + 2] = points[from + 2];
    }
    const geometry = new LineSegmentsGeometry();
    geometry.setPositions(positions);
    const material = new LineMaterial({
        color: colour,
        linewidth: hidden ? 1.5 : 2.5,
        transparent: hidden,
        opacity: hidden ? 0.3 : 1,
        depthTest: !hidden,
    });
    return new LineSegments2(geometry, material);
}

function sceneWith(objects) {
    objects = objects.filter((object) => object !== null);
    const scene = new Scene();
    scene.background = new Color(BACKGROUND);
    scene.add(new HemisphereLight(0xffffff, 0x8a8a8a, 2.2));
    const light = new DirectionalLight(0xffffff, 1.2);
    scene.add(light);
    scene.add(light.target);
    objects.forEach((object, order) => {
        object.renderOrder = order;
        scene.add(object);
    });
    // Wide lines are as wide in every panel: each is told its panel's size.
    const wideMaterials = objects.filter((object) => object.isLineSegments2).map((object) => object.material);
    return { scene, light, wideMaterials };
}

// The sphere around the points `isIn` picks (all when it is not given), or null for none.
function sphereAround(points, isIn) {
    const min = [Infinity, Infinity, Infinity];
    const max = [-Infinity, -Infinity, -Infinity];
    const count = points.length / 3;
    let found = false;
    for (let i = 0; i < count; ++i) {
        if (isIn && !isIn[i]) continue;
        found = true;
        for (let axis = 0; axis < 3; ++axis) {
            const value = points[i * 3 + axis];
            if (value < min[axis]) min[axis] = value;
            if (value > max[axis]) max[axis] = value;
        }
    }
    if (!found) return null;
    const centre = new Vector3((min[0] + max[0]) / 2, (min[1] + max[1]) / 2, (min[2] + max[2]) / 2);
    let radiusSquared = 0;
    for (let i = 0; i < count; ++i) {
        if (isIn && !isIn[i]) continue;
        const dx = points[i * 3] - centre.x;
        const dy = points[i * 3 + 1] - centre.y;
        const dz = points[i * 3 + 2] - centre.z;
        radiusSquared = Math.max(radiusSquared, dx * dx + dy * dy + dz * dz);
    }
    return new Sphere(centre, Math.sqrt(radiusSquared));
}

// Marks, one per point, of the points of the given lists.
function marksOf(pointCount, lists) {
    const marks = new Uint8Array(pointCount);
    for (const list of lists) for (const point of list) marks[point] = 1;
    return marks;
}

// ---- The page ----------------------------------------------------------------------------

function fail(error) {
    const message = error && error.message ? error.message : String(error);
    document.body.dataset.state = 'failed';
    document.body.dataset.error = message;
    // The summary stands on its own, even where the mesh could not be read.
    const summary = document.getElementById('summary');
    if (!summary.textContent) {
        try {
            summary.textContent = JSON.parse(document.getElementById('tolvanex-run').textContent).summary;
        } catch {
            // the run itself is unreadable: the notice says why
        }
    }
    const notice = document.getElementById('failure');
    notice.textContent = 'The 3-D view cannot be drawn here: ' + message +
        '. The summary beside it still holds; open the page in a browser with WebGL turned on.';
    notice.hidden = false;
}

function webglRenderer(canvas, polygons) {
    const probe = document.createElement('canvas');
    if (!window.WebGL2RenderingContext || !probe.getContext('webgl2')) {
        throw new Error('this browser offers no WebGL 2');
    }
    // Smoothed edges cost a software renderer four times the work; where the object's edges are
    // finer than a pixel seen whole, they go without.
    return new WebGLRenderer({ canvas, antialias: polygons <= SMOOTHED_AT_MOST });
}

function polygonLabel(run, entry) {
    const where = entry.line ? 'polygon ' + entry.polygon + ', line ' + entry.line : 'polygon ' + entry.polygon;
    return where + ': ' + entry.kinds.map((kind) => run.kindWords[kind]).join('; ');
}

function fillSide(run, warnedCount) {
    document.getElementById('summary').textContent = run.summary;
    const list = document.getElementById('warned');
    const heading = document.getElementById('warned-heading');
    heading.textContent = warnedCount === 0
        ? 'No polygon warned of'
        : warnedCount + (warnedCount === 1 ? ' polygon' : ' polygons') + ' warned of, shaded yellow';
    for (const text of run.warningTexts) {
        const item = document.createElement('p');
        item.className = 'warning';
        item.textContent = text;
        list.before(item);
    }
    for (const entry of run.listed) {
        const item = document.createElement('li');
        const link = document.createElement('a');
        link.href = '#frame=polygon:' + entry.polygon;
        link.textContent = polygonLabel(run, entry);
        item.appendChild(link);
        list.appendChild(item);
    }
    if (warnedCount > run.listed.length) {
        const more = document.createElement('li');
        more.textContent = 'and ' + (warnedCount - run.listed.length) + ' more (#frame=polygon:N frames any)';
        list.appendChild(more);
    }
}

async function start() {
    const run = JSON.parse(document.getElementById('tolvanex-run').textContent);
    const mesh = await decodeMesh(run);
    const starts = startsOf(mesh.sizes);
    const polygonCount = mesh.sizes.length;
    const pointCount = run.arrays.points;

    // The mesh before: the mesh after with the polygons the edit changed as they were.
    const changedStarts = startsOf(mesh.changedSizes);
    const changedOf = new Int32Array(polygonCount).fill(-1);
    mesh.changed.forEach((polygon, k) => { changedOf[polygon] = k; });
    const after = meshIndices(mesh, starts, null, null);
    const before = meshIndices(mesh, starts, changedOf, changedStarts);

    // Every polygon that a warning concerns, each once.
    const warnedMarks = new Uint8Array(polygonCount);
    for (const list of mesh.warnings) for (const polygon of list) warnedMarks[polygon] = 1;
    const warned = [];
    let warnedFaceTotal = 0;
    for (let polygon = 0; polygon < polygonCount; ++polygon) {
        if (!warnedMarks[polygon]) continue;
        warned.push(polygon);
        warnedFaceTotal += faceCount(mesh.sizes[polygon]);
    }
    const warnedFaces = new Uint32Array(warnedFaceTotal);
    let warnedAt = 0;
    for (const polygon of warned) {
        warnedAt += polygonIndices(mesh.corners, starts[polygon], mesh.sizes[polygon], warnedFaces,
            warnedAt, [], 0)[0];
    }

    fillSide(run, warned.length);

    const canvas = document.getElementById('view');
    const renderer = webglRenderer(canvas, polygonCount);
    renderer.setPixelRatio(window.devicePixelRatio || 1);
    const position = new BufferAttribute(mesh.points, 3);
    const beforeScene = sceneWith([
        facesObject(position, before.faces, FACE_COLOUR),
        edgesObject(position, before.edges, EDGE_COLOUR),
        markedEdgesObject(mesh.points, position, mesh.removed, REMOVED_COLOUR, true),
        markedEdgesObject(mesh.points, position, mesh.removed, REMOVED_COLOUR, false),
    ]);
    const afterScene = sceneWith([
        facesObject(position, after.faces, FACE_COLOUR),
        facesObject(position, warnedFaces, WARNED_COLOUR),
        edgesObject(position, after.edges, EDGE_COLOUR),
        markedEdgesObject(mesh.points, position, mesh.spun, SPUN_COLOUR, true),
        markedEdgesObject(mesh.points, position, mesh.spun, SPUN_COLOUR, false),
    ]);

    // What the keys and the fragment frame.
    const whole = sphereAround(mesh.points, null) || new Sphere(new Vector3(), 1);
    if (whole.radius === 0) whole.radius = 1;
    const spunRegion = sphereAround(mesh.points, marksOf(pointCount, [mesh.spun, mesh.removed]));
    const polygonRegion = (n) => sphereAround(mesh.points,
        marksOf(pointCount, [mesh.corners.subarray(starts[n], starts[n] + mesh.sizes[n])]));

    const camera = new PerspectiveCamera(35, 1, whole.radius * 1e-4, whole.radius * 10);
    const controls = new OrbitControls(camera, canvas);
    // A view from above and aside the axis along which the object is thinnest, as the SVG looks.
    const extent = new Vector3();
    new Box3().setFromBufferAttribute(position).getSize(extent);
    const axis = extent.z <= extent.y && extent.z <= extent.x ? 2 : extent.y <= extent.x ? 1 : 0;
    const direction = new Vector3(0.45, 0.35, 0.3);
    direction.setComponent(axis, 1);
    direction.normalize();
    camera.position.copy(whole.center).addScaledVector(direction, whole.radius * 4);
    // Y is up, unless the view looks down Y: then -Z is.
    if (axis === 1) camera.up.set(0, 0, -1);
    controls.target.copy(whole.center);
    controls.update();

    // Where the camera looks, for a test or a script to read.
    function showTarget() {
        const target = controls.target.toArray().map((value) => Number(value.toPrecision(7)));
        document.body.dataset.cameraTarget = target.join(' ');
    }

    // Each panel is half the canvas wide.
    function fitAspect() {
        const half = Math.floor(canvas.clientWidth / 2);
        camera.aspect = half > 0 && canvas.clientHeight > 0 ? half / canvas.clientHeight : 1;
    }

    function frameSphere(sphere) {
        fitAspect();
        const radius = Math.max(sphere.radius, whole.radius * 1e-4);
        const viewDirection = camera.position.clone().sub(controls.target).normalize();
        const fit = radius / Math.sin((camera.fov * Math.PI) / 360);
        // Fit the sphere into the panel's narrower side.
        const distance = fit * Math.max(1, 1 / camera.aspect) * 1.15;
        controls.target.copy(sphere.center);
        camera.position.copy(sphere.center).addScaledVector(viewDirection, distance);
        controls.update();
        showTarget();
        document.body.dataset.frameRadius = String(Number(radius.toPrecision(7)));
    }

    const note = document.getElementById('frame-note');
    // Frames what a fragment names: spun, all or polygon:N; anything else the first view.
    function frameFromFragment() {
        const asked = /^#?frame=(spun|all|polygon:(\d+))$/.exec(location.hash);
        let chosen = spunRegion && spunRegion.radius <= whole.radius * SMALL_REGION ? 'spun' : 'all';
        note.textContent = '';
        if (asked && asked[1] === 'spun' && !spunRegion) {
            note.textContent = 'No edge was spun: the whole object is shown.';
            chosen = 'all';
        } else if (asked && asked[2] !== undefined) {
            const n = Number(asked[2]);
            if (n < polygonCount && mesh.sizes[n] > 0) {
                chosen = 'polygon:' + n;
            } else {
                note.textContent = 'The layer has no polygon ' + asked[2] + ' (it has ' + polygonCount + ').';
            }
        } else if (asked) {
            chosen = asked[1];
        } else if (location.hash) {
            note.textContent = 'Unknown view ' + location.hash + ': #frame=spun, #frame=all or #frame=polygon:N.';
        }
        const sphere = chosen === 'spun' ? spunRegion
            : chosen === 'all' ? whole
                : polygonRegion(Number(chosen.slice('polygon:'.length)));
        frameSphere(sphere);
        document.body.dataset.frame = chosen;
        requestRender();
    }

    function fitNearFar() {
        const distance = camera.position.distanceTo(whole.center);
        camera.far = distance + whole.radius * 1.5;
        const toTarget = camera.position.distanceTo(controls.target);
        camera.near = Math.max(camera.far * 1e-6, Math.min(distance - whole.radius * 1.5, toTarget * 0.05));
        camera.updateProjectionMatrix();
    }

    let drawn = false;
    let pending = false;
    function render() {
        pending = false;
        const width = canvas.clientWidth;
        const height = canvas.clientHeight;
        if (canvas.width !== Math.floor(width * renderer.getPixelRatio()) ||
            canvas.height !== Math.floor(height * renderer.getPixelRatio())) {
            renderer.setSize(width, height, false);
        }
        const half = Math.floor(width / 2);
        fitAspect();
        fitNearFar();
        showTarget();
        renderer.setScissorTest(true);
        for (const [scene, left, panelWidth] of [[beforeScene, 0, half], [afterScene, half, width - half]]) {
            scene.light.position.copy(camera.position);
            scene.light.target.position.copy(controls.target);
            for (const material of scene.wideMaterials) material.resolution.set(panelWidth, height);
            renderer.setViewport(left, 0, panelWidth, height);
            renderer.setScissor(left, 0, panelWidth, height);
            renderer.render(scene.scene, camera);
        }
        if (!drawn) {
            drawn = true;
            // The frame is on the screen when the browser asks for the next one.
            requestAnimationFrame(() => {
                const body = document.body.dataset;
                body.spunEdges = String(mesh.spun.length / 2);
                body.removedEdges = String(mesh.removed.length / 2);
                body.warnedPolygons = String(warned.length);
                body.polygons = String(polygonCount);
                body.state = 'drawn';
            });
        }
    }
    function requestRender() {
        if (!pending) {
            pending = true;
            requestAnimationFrame(render);
        }
    }

    // Frames what `fragment` names, again too when the address names it already (the person has
    // turned away since).
    function show(fragment) {
        if (location.hash === '#' + fragment) frameFromFragment();
        else location.hash = fragment;
    }

    controls.addEventListener('change', requestRender);
    document.getElementById('warned').addEventListener('click', (event) => {
        const link = event.target.closest('a');
        if (!link) return;
        event.preventDefault();
        show(link.getAttribute('href').slice(1));
    });
    window.addEventListener('resize', requestRender);
    window.addEventListener('hashchange', frameFromFragment);
    const warnedOrder = Array.from(run.listed, (entry) => entry.polygon);
    let warnedAtKey = -1;
    window.addEventListener('keydown', (event) => {
        if (event.ctrlKey || event.metaKey || event.altKey) return;
        const key = event.key.toLowerCase();
        if (key === 's') show('frame=spun');
        else if (key === 'a') show('frame=all');
        else if (key === 'w' && warnedOrder.length > 0) {
            warnedAtKey = (warnedAtKey + (event.shiftKey ? warnedOrder.length - 1 : 1)) % warnedOrder.length;
            show('frame=polygon:' + warnedOrder[warnedAtKey]);
        } else return;
        event.preventDefault();
    });
    frameFromFragment();
}

start().catch(fail);
