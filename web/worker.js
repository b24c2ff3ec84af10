// The engine's worker: the files the page hands it go to the page's disk as they are (read in
// slices from their Blobs when the engine asks), the engine's commands run on them, and what they
// wrote goes back to the page as Blobs. No fetch and no XMLHttpRequest here: the engine is inside this
// script, and nothing else is ever loaded.
self.fetch = undefined;
self.XMLHttpRequest = undefined;

const engineReady = HexquillEngine({ print: () => {}, printErr: () => {} });

// Hands the blobs to the page's disk (a name each; one folder each when two share a name) and
// runs Command on their names. What the command placed stays in hqDisk.placed.
function withInputs(M, Inputs, Command) {
  const blobs = new Map();
  for (const { name, blob } of Inputs) {
    let path = name;
    for (let n = 2; blobs.has(path); ++n) path = n + '/' + name;
    blobs.set(path, blob);
  }
  M.hqDisk = { blobs, placed: new Map() };
  return Command([...blobs.keys()]);
}

// The file the engine placed at Path, as a Blob, and gone from the disk here.
function takeOutput(M, Path) {
  const blob = M.hqDisk.placed.get(Path) || new Blob([]);
  M.hqDisk.placed.delete(Path);
  return blob;
}

onmessage = async (event) => {
  const { id, kind } = event.data;
  try {
    const M = await engineReady;
    let answer;
    if (kind === 'version') {
      answer = { version: M.ccall('hq_version', 'string', [], []) };
    } else if (kind === 'restore') {
      const runs = withInputs(M, event.data.inputs, (names) =>
        JSON.parse(M.ccall('hq_restore', 'string', ['string'], [names.join('\n')])));
      for (const run of runs)
        for (const file of run.files)
          if (!file.error && file.output) file.blob = takeOutput(M, file.output);
      M.hqDisk = null;
      answer = { runs };
    } else if (kind === 'convert') {
      const o = event.data.options;
      const result = withInputs(M, [event.data.input], (names) =>
        JSON.parse(M.ccall('hq_convert', 'string', ['string', 'number', 'string', 'number', 'number'],
                           [names[0], o.lineLength, o.description, o.checks ? 1 : 0, o.partSize])));
      result.texts = result.outputs.map((path) => ({ name: path.replace(/^.*\//, ''), blob: takeOutput(M, path) }));
      M.hqDisk = null;
      answer = result;
    }
    postMessage({ id, answer });
  } catch (e) {
    postMessage({ id, failure: String(e && e.message || e) });
  }
};
