// What the page's tests share: the player's wasm loaded in node, the built-in show's files, and
// readers for the native player's PNG screenshots and WAV recordings.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { deflateSync, inflateSync } from 'node:zlib';

export const site = process.env.RETRACE_SITE;
export const player = process.env.RETRACE_PLAYER;
export const showFiles = ['font32.fnt', 'text1.cod', 'text2.cod', 'bild.pcm', 'sp.smp'];

export function temporaryFolder(t) {
  const folder = mkdtempSync(join(tmpdir(), 'retrace-web-'));
  t.after(() => rmSync(folder, { recursive: true, force: true }));
  return folder;
}

export function builtinShow() {
  return showFiles.map((name) => ({ name, bytes: readFileSync(join(site, 'show', name)) }));
}

// The native player's headless run: screenshots of `frames` and the sound, from the same show.
// With `seconds`, --seconds ends the show instead of --esc-after.
export function nativeRun(folder, { typed, escAfter, seconds, frames, ega = false }) {
  const end = seconds ? ['--seconds', String(seconds)] : ['--esc-after', String(escAfter)];
  const args = ['--headless', '--builtin', '--type', typed, ...end,
    '--record-audio', join(folder, 'sound.wav')];
  if (ega) args.push('--adapter', 'ega');
  for (const f of frames) args.push('--screenshot', `${f}:${join(folder, `frame-${f}.png`)}`);
  execFileSync(player, args, { stdio: ['ignore', 'ignore', 'pipe'] });
  const pictures = new Map(frames.map((f) => [f, readPng(join(folder, `frame-${f}.png`))]));
  return { pictures, pcm: readWav(join(folder, 'sound.wav')) };
}

// Runs the wasm player in node as the page would, suspending it at every retrace, and keeps the
// pictures of `frames` (as RGB bytes) and every sample it made.
// With presentEachFrame false it is handed a picture only at the start, as a page on a display
// far slower than the show would be (for the benchmark).
export async function wasmRun(files, { typed = '', escAfter = 0, seconds = 0, frames = [],
  ega = false, raw = false, presentEachFrame = true } = {}) {
  const createRetrace = createRequire(import.meta.url)(join(site, 'retrace.js'));
  const pictures = new Map();
  const chunks = [];
  let presents = 0;
  const module = await createRetrace({
    wasmBinary: readFileSync(join(site, 'retrace.wasm')),
    onPresent(p, resume) {
      ++presents;
      if (frames.includes(p.frame) && !pictures.has(p.frame)) {
        const rgba = module.HEAPU8.subarray(p.pixels, p.pixels + p.width * p.height * 4);
        const rgb = Buffer.alloc(p.width * p.height * 3);
        for (let i = 0, j = 0; i < rgba.length; i += 4, j += 3) {
          rgb[j] = rgba[i]; rgb[j + 1] = rgba[i + 1]; rgb[j + 2] = rgba[i + 2];
        }
        pictures.set(p.frame, { width: p.width, height: p.height, rgb });
      }
      chunks.push(Int16Array.from(module.HEAP16.subarray(p.samples >> 1,
        (p.samples >> 1) + p.sampleCount)));
      // The next moment asked for is now: the player stops again at the next retrace.
      setImmediate(() => resume(presentEachFrame ? p.seconds : 1e9));
    },
  });
  addFiles(module, files);
  const status = await module.ccall('web_run', 'number',
    ['number', 'number', 'string', 'number', 'number'],
    [ega ? 1 : 0, raw ? 1 : 0, typed, escAfter, seconds], { async: true });
  const tail = module._web_tail_samples() >> 1;
  chunks.push(Int16Array.from(module.HEAP16.subarray(tail, tail + module._web_tail_sample_count())));
  const pcm = new Int16Array(chunks.reduce((n, c) => n + c.length, 0));
  let at = 0;
  for (const c of chunks) { pcm.set(c, at); at += c.length; }
  return { status, message: module.UTF8ToString(module._web_message()), pictures, pcm, presents,
    module };
}

export function addFiles(module, files) {
  module._web_clear_files();
  for (const { name, bytes } of files) {
    const namePtr = module._malloc(name.length + 1);
    module.stringToUTF8(name, namePtr, name.length + 1);
    const data = module._malloc(Math.max(1, bytes.length));
    module.HEAPU8.set(bytes, data);
    module._web_add_file(namePtr, data, bytes.length, bytes.length);
    module._free(namePtr);
    module._free(data);
  }
}

// An 8-bit RGB or RGBA PNG without interlacing, as the native player writes, to RGB bytes.
export function readPng(path) {
  const file = readFileSync(path);
  let at = 8;
  let width = 0, height = 0, channels = 0;
  const data = [];
  while (at < file.length) {
    const length = file.readUInt32BE(at);
    const type = file.toString('latin1', at + 4, at + 8);
    const body = file.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[12] !== 0) throw new Error(`${path}: not a plain 8-bit PNG`);
      channels = { 2: 3, 6: 4 }[body[9]];
      if (!channels) throw new Error(`${path}: colour type ${body[9]} not read here`);
    } else if (type === 'IDAT') {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const out = Buffer.alloc(width * height * channels);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const a = x >= channels ? out[y * stride + x - channels] : 0;
      const b = y > 0 ? out[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? out[(y - 1) * stride + x - channels] : 0;
      let v = line[x];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      out[y * stride + x] = v & 0xFF;
    }
  }
  if (channels === 3) return { width, height, rgb: out };
  const rgb = Buffer.alloc(width * height * 3);
  for (let i = 0, j = 0; i < out.length; i += 4, j += 3) {
    rgb[j] = out[i]; rgb[j + 1] = out[i + 1]; rgb[j + 2] = out[i + 2];
  }
  return { width, height, rgb };
}

// The samples of a 16-bit PCM WAV file.
export function readWav(path) {
  const file = readFileSync(path);
  let at = 12;
  while (at < file.length) {
    const id = file.toString('latin1', at, at + 4);
    const size = file.readUInt32LE(at + 4);
    if (id === 'data') {
      const body = file.subarray(at + 8, at + 8 + size);
      return new Int16Array(body.buffer.slice(body.byteOffset, body.byteOffset + body.length));
    }
    at += 8 + size + (size & 1);
  }
  throw new Error(`${path}: no data chunk`);
}

export { readdirSync };

// A plain static server for the site on 127.0.0.1, on a free port.
export async function serveFolder(t, folder) {
  const { createServer } = await import('node:http');
  const { extname, normalize } = await import('node:path');
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };
  const server = createServer((request, response) => {
    let path = normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname));
    if (path.endsWith('/')) path += 'index.html';
    try {
      const body = readFileSync(join(folder, path));
      response.writeHead(200, { 'Content-Type': types[extname(path)] || 'application/octet-stream' });
      response.end(body);
    } catch {
      response.writeHead(404);
      response.end();
    }
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  t.after(() => server.close());
  return `http://127.0.0.1:${server.address().port}/`;
}

// The peak resident memory (VmHWM) in bytes of each renderer process `browser` started, from
// /proc: the page and its workers run there.
export function rendererPeakMemory(browser) {
  const root = browser.process().pid;
  const parents = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'latin1');
      parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // gone already
    }
  }
  const startedBy = (pid) => {
    for (let p = pid; p > 1; p = parents.get(p) ?? 0) if (p === root) return true;
    return false;
  };
  const peaks = [];
  for (const pid of parents.keys()) {
    if (!startedBy(pid)) continue;
    try {
      if (!readFileSync(`/proc/${pid}/cmdline`, 'latin1').includes('--type=renderer')) continue;
      const peak = /VmHWM:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'latin1'));
      if (peak) peaks.push(Number(peak[1]) * 1024);
    } catch {
      // gone already
    }
  }
  return peaks;
}

export async function launchBrowser(t, extraArgs = []) {
  const require = createRequire(import.meta.url);
  const puppeteer = require(join(process.env.RETRACE_NODE_MODULES, 'puppeteer-core'));
  const browser = await puppeteer.launch({
    executablePath: process.env.RETRACE_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required', '--mute-audio',
      ...extraArgs],
  });
  t.after(() => browser.close());
  return browser;
}

// A PNG of `width` x `height` RGB pixels, `rgb(x, y)` giving [r, g, b], stored without filters.
export function writePng(path, width, height, rgb) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (bytes) => {
    let c = 0xFFFFFFFF;
    for (const b of bytes) c = crcTable[(c ^ b) & 0xFF] ^ (c >>> 8);
    return (c ^ 0xFFFFFFFF) >>> 0;
  };
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const out = Buffer.alloc(body.length + 8);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc(body), body.length + 4);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;  // bits per channel
  header[9] = 2;  // RGB
  const raw = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const [r, g, b] = rgb(x, y);
      const at = y * (width * 3 + 1) + 1 + x * 3;
      raw[at] = r; raw[at + 1] = g; raw[at + 2] = b;
    }
  }
  writeFileSync(path, Buffer.concat([Buffer.from([0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A]),
    chunk('IHDR', header), chunk('IDAT', deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]));
}

// A mono 16-bit WAV at `rate` of the samples `sound` (-1..1).
export function writeWav(path, rate, sound) {
  const data = Buffer.alloc(sound.length * 2);
  sound.forEach((v, i) => data.writeInt16LE(Math.max(-32768, Math.min(32767, Math.round(v * 32767))), i * 2));
  const header = Buffer.alloc(44);
  header.write('RIFF', 0, 'latin1');
  header.writeUInt32LE(36 + data.length, 4);
  header.write('WAVEfmt ', 8, 'latin1');
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate * 2, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write('data', 36, 'latin1');
  header.writeUInt32LE(data.length, 40);
  writeFileSync(path, Buffer.concat([header, data]));
}
