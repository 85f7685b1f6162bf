// How long a page that tolvanex --html wrote takes to draw its first frame in headless Chromium,
// for the tool benchmark: node page_first_frame.cjs NODE_MODULES PAGE RESULT writes to RESULT the
// seconds from opening the file to both panels drawn, and the polygons the page counted.
'use strict';

const fs = require('node:fs');

const [nodeModules, page, result] = process.argv.slice(2);
process.env.TOLVANEX_PAGE_NODE_MODULES = nodeModules;
const { launch, openPage } = require('../tests/tool/browser/headless_chromium.cjs');

(async () => {
    const browser = await launch({ viewport: { width: 1280, height: 720 } });
    try {
        const start = process.hrtime.bigint();
        const { tab, strayRequests, errors } = await openPage(browser.context, page, '', 120000);
        const seconds = Number(process.hrtime.bigint() - start) / 1e9;
        const data = await tab.evaluate(() => ({ ...document.body.dataset }));
        if (data.state !== 'drawn') throw new Error('the page did not draw: ' + data.error);
        if (strayRequests.length > 0) throw new Error('the page asked for ' + strayRequests[0]);
        if (errors.length > 0) throw new Error(errors[0]);
        fs.writeFileSync(result, `${seconds} ${data.polygons}\n`);
    } finally {
        await browser.close();
    }
})().catch((error) => {
    console.error(error.message);
    process.exit(1);
});
