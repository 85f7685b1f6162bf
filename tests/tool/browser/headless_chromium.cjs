// Headless Chromium as the page's tests and the tool benchmark open pages in it: Debian's chromium
// found on PATH, a new empty profile, no updates, sync or requests of its own, WebGL through
// SwiftShader where there is no GPU, and every request but the page's own file refused.
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { chromium } = require(path.join(process.env.TOLVANEX_PAGE_NODE_MODULES, 'playwright-core'));

function chromiumOnPath() {
    for (const dir of (process.env.PATH || '').split(path.delimiter)) {
        const candidate = path.join(dir, 'chromium');
        try {
            fs.accessSync(candidate, fs.constants.X_OK);
            return candidate;
        } catch {
            // not in this folder
        }
    }
    throw new Error('chromium is not on PATH: scripts/install-deps.sh installs it');
}

// A browser of its own profile; close() ends it and removes the profile.
async function launch({ viewport, extraArgs = [] }) {
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tolvanex-chromium-'));
    const context = await chromium.launchPersistentContext(profile, {
        executablePath: chromiumOnPath(),
        headless: true,
        // Chromium's sandbox cannot start as root; anyone else keeps it.
        chromiumSandbox: process.getuid() !== 0,
        args: ['--enable-unsafe-swiftshader', '--disable-background-networking',
            '--disable-component-update', '--disable-sync', '--no-first-run', ...extraArgs],
        viewport,
    });
    return {
        context,
        async close() {
            await context.close();
            fs.rmSync(profile, { recursive: true, force: true });
        },
    };
}

// Opens the page at `file` in a new tab and waits until it has drawn or failed. Returns the tab,
// the requests refused (any that is not for the page's own file) and the script errors.
async function openPage(context, file, fragment = '', timeout = 20000) {
    const own = 'file://' + file;
    const isOwn = (url) => url.split('#')[0] === own;
    const tab = await context.newPage();
    const strayRequests = [];
    await tab.route('**/*', (route) => {
        if (isOwn(route.request().url())) return route.continue();
        strayRequests.push(route.request().url());
        return route.abort();
    });
    tab.on('request', (request) => {
        if (!isOwn(request.url())) strayRequests.push(request.url());
    });
    const errors = [];
    tab.on('pageerror', (error) => errors.push(error.message));
    await tab.goto(own + fragment);
    await tab.waitForFunction(() => document.body.dataset.state !== 'loading', null, { timeout });
    return { tab, strayRequests, errors };
}

module.exports = { launch, openPage };
