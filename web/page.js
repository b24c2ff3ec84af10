'use strict';
// The page around the engine: it hands picked, dropped or pasted files to the engine's worker and
// shows what the engine's commands answered. It reads and writes no text itself.

const zh = /^zh\b/i.test((navigator.languages && navigator.languages[0]) || navigator.language || '');

const TEXTS = {
  en: {
    skip: 'Skip to restoring',
    intro: 'Turns a Hexquill text back into its file, and a file into a text. Everything happens in this page, on this computer: nothing is sent anywhere.',
    restoreTitle: 'Restore a file from its text',
    restoreHelp: 'Pick or drop the text files: the parts of a file in any order, a saved mail thread or a .eml file. Or paste the text below.',
    pickTexts: 'Text files to restore',
    dropHint: 'or drop them here',
    pasteLabel: 'Pasted text',
    restorePasted: 'Restore the pasted text',
    convertTitle: 'Turn a file into a text',
    pickFile: 'File to turn into a text',
    lineLength: 'Bytes per line (0 to 100)',
    description: 'Description (optional)',
    partSize: 'Parts of at most this many bytes (empty: one text)',
    checks: 'Record the checks (CRC-32 of the bytes, check of the header)',
    convert: 'Turn into a text',
    footer: 'Hexquill @VERSION@. This file works offline; keep it with the texts you send.',
    pastedName: 'pasted text.txt',
    working: 'Working…',
    noHeader: 'no header',
    bytes: (n) => n === 1 ? '1 byte' : n.toLocaleString('en') + ' bytes',
    checksumMatched: 'checksum matched',
    noChecksum: 'no checksum recorded',
    parts: (n) => n > 1 ? `all ${n} parts found and joined` : '',
    fromText: (t) => `from ${t}`,
    save: (name) => `Save ${name}`,
    notRestored: 'Not restored; nothing was written.',
    restoredCount: (ok, bad) => `${ok} file${ok === 1 ? '' : 's'} restored` + (bad ? `, ${bad} refused.` : '.'),
    nothingPicked: 'Pick a file first.',
    pasteEmpty: 'Paste a text first.',
    converted: (n) => n === 1 ? 'The text is ready.' : `The text is ready, in ${n} parts.`,
    copy: 'Copy the text',
    copied: 'Copied.',
    textOf: (name) => `The text ${name}`,
    failed: 'The page failed: ',
  },
  zh: {
    skip: '跳到还原',
    intro: '把 Hexquill 文本还原成文件, 或把文件转换成文本. 一切都在这个网页里、在这台计算机上进行: 不发送任何内容.',
    restoreTitle: '从文本还原文件',
    restoreHelp: '选择或拖入文本文件: 任意顺序的文件各部分、保存的邮件往来或 .eml 文件. 也可以在下面粘贴文本.',
    pickTexts: '要还原的文本文件',
    dropHint: '或拖到这里',
    pasteLabel: '粘贴的文本',
    restorePasted: '还原粘贴的文本',
    convertTitle: '把文件转换成文本',
    pickFile: '要转换成文本的文件',
    lineLength: '每行字节数 (0 到 100)',
    description: '说明 (可选)',
    partSize: '每个部分最多的字节数 (留空: 一个文本)',
    checks: '记录校验 (字节的 CRC-32 和标题行的校验)',
    convert: '转换成文本',
    footer: 'Hexquill @VERSION@. 此文件无需网络即可使用; 请把它和发送的文本放在一起.',
    pastedName: '粘贴的文本.txt',
    working: '正在处理…',
    noHeader: '没有标题行',
    bytes: (n) => n.toLocaleString('zh-CN') + ' 字节',
    checksumMatched: '校验和相符',
    noChecksum: '没有记录校验和',
    parts: (n) => n > 1 ? `全部 ${n} 个部分已找到并拼接` : '',
    fromText: (t) => `来自 ${t}`,
    save: (name) => `保存 ${name}`,
    notRestored: '未还原; 未写入任何文件.',
    restoredCount: (ok, bad) => `已还原 ${ok} 个文件` + (bad ? `, ${bad} 个被拒绝.` : '.'),
    nothingPicked: '请先选择文件.',
    pasteEmpty: '请先粘贴文本.',
    converted: (n) => n === 1 ? '文本已生成.' : `文本已生成, 分成 ${n} 个部分.`,
    copy: '复制文本',
    copied: '已复制.',
    textOf: (name) => `文本 ${name}`,
    failed: '网页出错: ',
  },
};
const T = TEXTS[zh ? 'zh' : 'en'];
const VERSION = document.getElementById('version').textContent;

document.documentElement.lang = zh ? 'zh-CN' : 'en';
for (const el of document.querySelectorAll('[data-t]'))
  el.textContent = T[el.dataset.t].replace('@VERSION@', VERSION);

// The engine runs in a worker made from its script in this page, so that it reads picked files
// in slices, synchronously, without holding them whole.
const worker = new Worker(URL.createObjectURL(
  new Blob([document.getElementById('engine-worker').textContent], { type: 'text/javascript' })));
let nextId = 1;
const pending = new Map();
worker.onmessage = (event) => {
  const { id, answer, failure } = event.data;
  const p = pending.get(id);
  pending.delete(id);
  if (failure !== undefined) p.reject(new Error(failure));
  else p.resolve(answer);
};
function ask(message) {
  return new Promise((resolve, reject) => {
    const id = nextId++;
    pending.set(id, { resolve, reject });
    worker.postMessage({ id, ...message });
  });
}

function el(tag, props = {}, ...children) {
  const e = document.createElement(tag);
  Object.assign(e, props);
  for (const c of children) if (c !== null && c !== undefined && c !== '') e.append(c);
  return e;
}
const said = (message) => message[zh ? 'zh' : 'en'];

// Links made for earlier results are let go with them.
const liveUrls = { restore: [], convert: [] };
function linkTo(area, blob, name, text) {
  const url = URL.createObjectURL(blob);
  liveUrls[area].push(url);
  const a = el('a', { href: url, download: name, className: 'save', textContent: text });
  a.dataset.name = name;
  return a;
}
function clearArea(area, results) {
  for (const url of liveUrls[area]) URL.revokeObjectURL(url);
  liveUrls[area] = [];
  results.replaceChildren();
}

let busy = 0;
function setBusy(delta) {
  busy += delta;
  document.body.dataset.state = busy ? 'busy' : 'idle';
}

// --- Restore ---------------------------------------------------------------------------------
const restoreStatus = document.getElementById('restore-status');
const restoreResults = document.getElementById('restore-results');

function fileItem(file, warnings) {
  const item = el('li', { className: file.error ? 'refused' : 'restored' });
  const name = file.headerFound ? file.name : T.noHeader;
  item.append(el('h3', {}, name));
  const facts = [T.bytes(file.headerFound ? file.size : file.bytes),
                 file.checksummed ? T.checksumMatched : T.noChecksum,
                 T.parts(file.parts), T.fromText(file.text)].filter(Boolean);
  item.append(el('p', { className: 'facts' }, facts.join(' · ')));
  for (const w of warnings) item.append(el('p', { className: 'warning' }, said(w)));
  if (file.error) {
    item.append(el('p', { className: 'error' }, said(file.error)));
    item.append(el('p', {}, T.notRestored));
  } else {
    const outName = file.output.replace(/^.*\//, '');
    item.append(el('p', {}, linkTo('restore', file.blob, outName, T.save(outName) + ' (' + T.bytes(file.bytes) + ')')));
  }
  return item;
}

async function restore(inputs) {
  clearArea('restore', restoreResults);
  restoreStatus.textContent = T.working;
  setBusy(+1);
  try {
    const { runs } = await ask({ kind: 'restore', inputs });
    const list = el('ul', { className: 'results' });
    let ok = 0, bad = 0;
    for (const run of runs) {
      if (run.error) {
        ++bad;
        const item = el('li', { className: 'refused' }, el('h3', {}, run.text),
                        el('p', { className: 'error' }, said(run.error)), el('p', {}, T.notRestored));
        list.append(item);
        continue;
      }
      run.files.forEach((file, i) => {
        file.error ? ++bad : ++ok;
        list.append(fileItem(file, i === 0 ? run.warnings : []));
      });
    }
    restoreResults.append(list);
    // The status is what a screen reader announces: the count, and why any file was refused.
    const refusals = [...list.querySelectorAll('.error')].map((p) => p.textContent);
    restoreStatus.textContent = [T.restoredCount(ok, bad), ...refusals].join(' ');
  } catch (e) {
    restoreStatus.textContent = T.failed + e.message;
  } finally {
    setBusy(-1);
  }
}

const restoreFiles = document.getElementById('restore-files');
restoreFiles.addEventListener('change', () => {
  if (restoreFiles.files.length)
    restore([...restoreFiles.files].map((f) => ({ name: f.name, blob: f })));
});
document.getElementById('restore-paste').addEventListener('click', () => {
  const text = document.getElementById('paste').value;
  if (!text.trim()) {
    restoreStatus.textContent = T.pasteEmpty;
    return;
  }
  restore([{ name: T.pastedName, blob: new Blob([text]) }]);
});

// --- Convert ---------------------------------------------------------------------------------
const convertStatus = document.getElementById('convert-status');
const convertResults = document.getElementById('convert-results');
const convertFile = document.getElementById('convert-file');

async function convert(file) {
  clearArea('convert', convertResults);
  if (!file) {
    convertStatus.textContent = T.nothingPicked;
    return;
  }
  const lineLength = document.getElementById('line-length').value.trim();
  const partSize = document.getElementById('part-size').value.trim();
  const options = {
    lineLength: lineLength === '' ? 32 : Number(lineLength),
    description: document.getElementById('description').value,
    checks: document.getElementById('checks').checked,
    partSize: partSize === '' ? 0 : Number(partSize),
  };
  convertStatus.textContent = T.working;
  setBusy(+1);
  try {
    const result = await ask({ kind: 'convert', input: { name: file.name, blob: file }, options });
    if (result.error) {
      convertResults.append(el('p', { className: 'error' }, said(result.error)));
      convertStatus.textContent = said(result.error);
      return;
    }
    const list = el('ul', { className: 'results' });
    for (const w of result.warnings) convertResults.append(el('p', { className: 'warning' }, said(w)));
    for (const t of result.texts)
      list.append(el('li', { className: 'restored' },
                     linkTo('convert', t.blob, t.name, T.save(t.name) + ' (' + T.bytes(t.blob.size) + ')')));
    convertResults.append(list);
    // One text small enough to show is offered to copy as well.
    if (result.texts.length === 1 && result.texts[0].blob.size <= 4 << 20) {
      const area = el('textarea', { readOnly: true, rows: 8, spellcheck: false, id: 'converted-text' });
      area.value = await result.texts[0].blob.text();
      const label = el('label', { htmlFor: 'converted-text' }, T.textOf(result.texts[0].name));
      const copy = el('button', { type: 'button', textContent: T.copy });
      copy.addEventListener('click', async () => {
        area.select();
        try {
          await navigator.clipboard.writeText(area.value);
        } catch {
          document.execCommand('copy');
        }
        convertStatus.textContent = T.copied;
      });
      convertResults.append(label, area, copy);
    }
    convertStatus.textContent = T.converted(result.texts.length);
  } catch (e) {
    convertStatus.textContent = T.failed + e.message;
  } finally {
    setBusy(-1);
  }
}
document.getElementById('convert-go').addEventListener('click', () => convert(convertFile.files[0]));

// --- Dropping files --------------------------------------------------------------------------
// Files dropped anywhere on the page are texts to restore, unless dropped on the convert area;
// the browser never opens them in place of the page.
for (const type of ['dragover', 'drop'])
  document.addEventListener(type, (event) => event.preventDefault());
document.addEventListener('drop', (event) => {
  const files = [...(event.dataTransfer ? event.dataTransfer.files : [])];
  if (!files.length) return;
  if (event.target.closest && event.target.closest('#convert')) {
    const dt = new DataTransfer();
    dt.items.add(files[0]);
    convertFile.files = dt.files;
    convert(files[0]);
  } else {
    restore(files.map((f) => ({ name: f.name, blob: f })));
  }
});
setBusy(0);
