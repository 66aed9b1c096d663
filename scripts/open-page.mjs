// Opens a one-file page of the show in headless chromium, as someone would from their file
// system, answers the sound prompt and waits for the show to run; says how far it got. Used by
// check-package; puppeteer-core comes from RETRACE_NODE_MODULES (make web puts it there).
//   node scripts/open-page.mjs PAGE.html
import { createRequire } from 'node:module';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const [pagePath] = process.argv.slice(2);
if (!pagePath || !process.env.RETRACE_NODE_MODULES) {
  console.error('open-page: error: give PAGE.html, with RETRACE_NODE_MODULES set');
  process.exit(2);
}
const require = createRequire(import.meta.url);
const puppeteer = require(join(process.env.RETRACE_NODE_MODULES, 'puppeteer-core'));
const browser = await puppeteer.launch({
  executablePath: process.env.RETRACE_CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required', '--mute-audio'],
});
let status = 1;
try {
  const page = await browser.newPage();
  const wait = async (condition, what) => {
    try {
      await page.waitForFunction(condition, { timeout: 60000, polling: 100 });
    } catch {
      const said = await page.$eval('#status', (e) => e.textContent).catch(() => '');
      throw new Error(`${what} did not come within 60 s (the page says: ${said})`);
    }
  };
  await page.goto(pathToFileURL(resolve(pagePath)).href);
  await wait(() => window.retraceStats.state === 'playing' && window.retraceStats.pictures > 5,
    'the sound prompt');
  await page.keyboard.press('y');
  await wait(() => window.retraceStats.frame > 140, 'the show');
  const frame = await page.evaluate(() => window.retraceStats.frame);
  console.log(`open-page: ${pagePath} plays: frame ${frame}`);
  status = 0;
} catch (error) {
  console.error(`open-page: error: ${pagePath}: ${error.message}`);
} finally {
  await browser.close();
}
process.exit(status);
