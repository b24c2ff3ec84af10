// The engine's worker: the files the page hands it are mounted as they are (read in slices from
// their Blobs when the engine asks), the engine's commands run on them, and what they wrote goes
// back to the page as Blobs. No fetch and no XMLHttpRequest here: the engine is inside this
// script, and nothing else is ever loaded.
self.fetch = undefined;
self.XMLHttpRequest = undefined;

const engineReady = HexquillEngine({ print: () => {}, printErr: () => {} }).then((M) => {
  readInLargeSlices(M.FS.filesystems.WORKERFS);
  growByDoubling(M.FS.filesystems.MEMFS);
  return M;
});

// An output grows block by block; past a megabyte emscripten's own growth (an eighth each time)
// copies a large file dozens of times over, half the time of a large restore.
function growByDoubling(MEMFS) {
  MEMFS.expandFileStorage = (node, needed) => {
    const had = node.contents ? node.contents.length : 0;
    if (had >= needed) return;
    const contents = new Uint8Array(Math.max(needed, had * 2, 256));
    if (node.usedBytes > 0) contents.set(node.contents.subarray(0, node.usedBytes), 0);
    node.contents = contents;
  };
}

// Each synchronous read of a picked file costs a round trip to the browser, whatever its length:
// the engine's blocks are read from a slice of some megabytes read ahead, one slice at a time.
function readInLargeSlices(WORKERFS) {
  const AHEAD = 16 << 20;
  WORKERFS.stream_ops.read = (stream, buffer, offset, length, position) => {
    const node = stream.node;
    const n = Math.max(0, Math.min(length, node.size - position));
    if (n === 0) return 0;
    let slice = node.readAhead;
    if (!slice || position < slice.start || position + n > slice.start + slice.bytes.length) {
      const end = Math.min(node.size, position + Math.max(AHEAD, n));
      slice = node.readAhead = {
        start: position,
        bytes: new Uint8Array(WORKERFS.reader.readAsArrayBuffer(node.contents.slice(position, end))),
      };
    }
    buffer.set(slice.bytes.subarray(position - slice.start, position - slice.start + n), offset);
    return n;
  };
}

// Mounts the blobs at /in (one folder each when two share a name) and runs Command there.
function withInputs(M, Inputs, Command) {
  const FS = M.FS;
  const seen = new Set();
  const blobs = Inputs.map(({ name, blob }) => {
    let path = name;
    for (let n = 2; seen.has(path); ++n) path = n + '/' + name;
    seen.add(path);
    return { name: path, data: blob };
  });
  FS.mkdirTree('/in');
  FS.mkdirTree('/out');
  FS.mount(FS.filesystems.WORKERFS, { blobs }, '/in');
  FS.chdir('/in');
  try {
    return Command(blobs.map((b) => b.name));
  } finally {
    FS.chdir('/');
    FS.unmount('/in');
  }
}

// The file the engine wrote at Path, as a Blob, and gone from memory here.
function takeOutput(FS, Path) {
  const node = FS.lookupPath(Path).node;
  const bytes = node.contents ? node.contents.subarray(0, node.usedBytes) : new Uint8Array(0);
  const blob = new Blob([bytes]);
  FS.unlink(Path);
  return blob;
}

function emptyOutputs(FS) {
  for (const name of FS.readdir('/out'))
    if (name !== '.' && name !== '..') FS.unlink('/out/' + name);
}

onmessage = async (event) => {
  const { id, kind } = event.data;
  try {
    const M = await engineReady;
    const FS = M.FS;
    let answer;
    if (kind === 'version') {
      answer = { version: M.ccall('hq_version', 'string', [], []) };
    } else if (kind === 'restore') {
      const runs = withInputs(M, event.data.inputs, (names) =>
        JSON.parse(M.ccall('hq_restore', 'string', ['string'], [names.join('\n')])));
      for (const run of runs)
        for (const file of run.files)
          if (!file.error && file.output) file.blob = takeOutput(FS, file.output);
      emptyOutputs(FS);
      answer = { runs };
    } else if (kind === 'convert') {
      const o = event.data.options;
      const result = withInputs(M, [event.data.input], (names) =>
        JSON.parse(M.ccall('hq_convert', 'string', ['string', 'number', 'string', 'number', 'number'],
                           [names[0], o.lineLength, o.description, o.checks ? 1 : 0, o.partSize])));
      result.texts = result.outputs.map((path) => ({ name: path.replace(/^.*\//, ''), blob: takeOutput(FS, path) }));
      emptyOutputs(FS);
      answer = result;
    }
    postMessage({ id, answer });
  } catch (e) {
    postMessage({ id, failure: String(e && e.message || e) });
  }
};
