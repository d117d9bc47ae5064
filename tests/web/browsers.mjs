// The machine's own browsers, driven the same way: Debian's Chromium through
// playwright-core, Debian's Firefox ESR through puppeteer-core over WebDriver BiDi. Neither
// downloads a browser. A tab offers what the page's tests and benchmark need, with the same
// calls in both.
import { chromium } from 'playwright-core';
import puppeteer from 'puppeteer-core';

export const kinds = ['chromium', 'firefox'];

// Opens the browser of `kind`; its open(url, options) gives a tab in a context of its own:
//   width, height   the viewport (1000 × 1000)
//   touch           a phone: touch events, a coarse pointer, no hover
//   init            a function run in every new document before the page's scripts
export async function launch(kind) {
  if (kind === 'chromium') {
    const browser = await chromium.launch({
      executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
      args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
             '--disable-component-update', '--disable-sync'],
    });
    return {
      kind,
      async open(url, { width = 1000, height = 1000, touch = false, init = null } = {}) {
        const context = await browser.newContext({
          viewport: { width, height }, hasTouch: touch, isMobile: touch, acceptDownloads: true,
        });
        const page = await context.newPage();
        if (init) await page.addInitScript(init);
        const tab = new Tab(kind, page, () => context.close());
        await page.goto(url);
        return tab;
      },
      close: () => browser.close(),
    };
  }
  const browser = await puppeteer.launch({
    browser: 'firefox',
    executablePath: process.env.FIREFOX || '/usr/bin/firefox-esr',
    headless: true,
  });
  return {
    kind,
    async open(url, { width = 1000, height = 1000, touch = false, init = null } = {}) {
      const context = await browser.createBrowserContext();
      const page = await context.newPage();
      await page.setViewport({ width, height, hasTouch: touch, isMobile: touch });
      if (init) await page.evaluateOnNewDocument(init);
      const tab = new Tab(kind, page, () => context.close());
      await page.goto(url);
      return tab;
    },
    close: () => browser.close(),
  };
}

class Tab {
  constructor(kind, page, close) {
    this.kind = kind;
    this.page = page;
    this.errors = [];
    this.close = close;
    page.on('pageerror', (error) => this.errors.push(error.message));
  }

  evaluate(fn, arg) { return this.page.evaluate(fn, arg); }

  waitFor(fn, arg = null, timeout = 60000) {
    return this.kind === 'chromium'
      ? this.page.waitForFunction(fn, arg, { timeout, polling: 50 })
      : this.page.waitForFunction(fn, { timeout, polling: 50 }, arg);
  }

  press(key) { return this.page.keyboard.press(key); }
  type(text) { return this.page.keyboard.type(text); }
  click(selector) { return this.page.click(selector); }
  tap(selector) { return this.page.tap(selector); }
  fill(selector, text) { return this.kind === 'chromium' ? this.page.fill(selector, text) : this.page.locator(selector).fill(text); }
  screenshot(path) { return this.page.screenshot({ path }); }
}
