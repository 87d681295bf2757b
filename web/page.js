// The page: one 80 x 25 terminal and the game's WebAssembly module behind
// it. The module reaches this file through `Module.page` (see
// console/platform_web.cpp and web/save_lock.cpp): typed bytes, the screen's
// bytes, the end of a game and the score table's lock. Every game is a fresh
// module, as every run of the terminal version is a fresh process.
'use strict';

(() => {
  const kScoreDirectory = '/scores';
  const kScoreFile = 'kalvoren.hsc';
  const kSeedFile = '/seed/kalvoren.hsc';
  const kSaveLockName = 'kalvoren-scores';
  const kBellMs = 120;

  // The colours of the PC text screen; the default pair, light grey on
  // black, shows as light grey on the page's own background.
  const kPageBackground = '#101010';
  const kTheme = {
    background: kPageBackground,
    foreground: '#aaaaaa',
    cursor: '#aaaaaa',
    cursorAccent: kPageBackground,
    black: kPageBackground,
    blue: '#0000aa',
    green: '#00aa00',
    cyan: '#00aaaa',
    red: '#aa0000',
    magenta: '#aa00aa',
    yellow: '#aa5500',
    white: '#aaaaaa',
    brightBlack: '#555555',
    brightBlue: '#5555ff',
    brightGreen: '#55ff55',
    brightCyan: '#55ffff',
    brightRed: '#ff5555',
    brightMagenta: '#ff55ff',
    brightYellow: '#ffff55',
    brightWhite: '#ffffff',
  };

  const terminal = new Terminal({
    cols: 80,
    rows: 25,
    fontFamily: '"Kalvoren Mono", monospace',
    fontSize: 16,
    lineHeight: 1,
    theme: kTheme,
    cursorStyle: 'block',
    cursorBlink: true,
    scrollback: 0,
    allowProposedApi: true,
  });
  const state = {
    terminal,
    // Milliseconds from the start of navigation to the first wait for a key.
    firstPromptMs: null,
    gameOver: false,
    games: 0,
    bells: 0,
  };
  window.kalvoren = state;

  // Typed bytes (UTF-8, as a terminal sends them) wait here for the game,
  // one piece for each key press or paste: a piece that is a lone ESC is
  // the Esc key, however soon the next key follows.
  const encoder = new TextEncoder();
  let typed = [];
  let wakeReader = null;

  terminal.onData((data) => {
    const bytes = encoder.encode(data);
    if (bytes.length === 0) {
      return;  // a waiting read wakes with bytes, or at its timeout
    }
    typed.push(bytes);
    if (wakeReader) {
      wakeReader();
    }
  });

  const frame = document.getElementById('terminal');
  terminal.onBell(() => {
    state.bells += 1;
    frame.classList.add('bell');
    setTimeout(() => frame.classList.remove('bell'), kBellMs);
  });

  // Up to `capacity` bytes of the first piece, and whether they end it.
  function takeTyped(capacity) {
    const piece = typed[0];
    const bytes = piece.slice(0, capacity);
    const ended = bytes.length === piece.length;
    if (ended) {
      typed.shift();
    } else {
      typed[0] = piece.slice(capacity);
    }
    return {bytes, ended};
  }

  // The score table's lock between tabs: held from the flock of the
  // table's directory until the save closes it (web/save_lock.cpp).
  let releaseHeldLock = null;

  function releaseSaveLock() {
    if (releaseHeldLock) {
      releaseHeldLock();
      releaseHeldLock = null;
    }
  }

  function syncScores(fs, populate) {
    return new Promise((resolve) => {
      fs.syncfs(populate, (error) => {
        if (error) {
          console.error('kalvoren: score sync failed', error);
        }
        resolve();
      });
    });
  }

  // Runs `work` (async) holding the lock of the table, where the browser
  // has Web Locks.
  function withSaveLock(work) {
    return navigator.locks ? navigator.locks.request(kSaveLockName, work) : work();
  }

  function pageFor(module) {
    return {
      write(bytes) {
        terminal.write(bytes);
      },
      takeKeys(capacity, timeoutMs) {
        if (state.firstPromptMs === null) {
          state.firstPromptMs = performance.now();
        }
        if (typed.length > 0) {
          return Promise.resolve(takeTyped(capacity));
        }
        return new Promise((resolve) => {
          let timer = null;
          wakeReader = () => {
            wakeReader = null;
            clearTimeout(timer);
            resolve(takeTyped(capacity));
          };
          if (timeoutMs >= 0) {
            timer = setTimeout(() => {
              wakeReader = null;
              resolve({bytes: new Uint8Array(0), ended: false});
            }, timeoutMs);
          }
        });
      },
      discardKeys() {
        typed = [];
      },
      async takeSaveLock() {
        releaseSaveLock();
        if (navigator.locks) {
          await new Promise((granted) => {
            navigator.locks.request(kSaveLockName, () => new Promise((release) => {
              releaseHeldLock = release;
              granted();
            }));
          });
        }
        // The other tab's save, if any, is in IndexedDB now; this tab's
        // copy of the files is brought up to date before the table is read.
        await syncScores(module.FS, true);
      },
      releaseSaveLock,
      gameEnded() {
        releaseSaveLock();
        state.gameOver = true;
        document.getElementById('actions').hidden = false;
        document.getElementById('play-again').focus();
      },
    };
  }

  // Before main: the table's directory in IndexedDB, seeded on the first
  // visit with the default table, and the game started in it. Another tab
  // may be saving meanwhile: the first sync and the seed happen under the
  // save lock, and the seed is written back only when it was needed, so a
  // tab that opens never puts back a table older than another tab's save.
  function mountScores(module) {
    const fs = module.FS;
    module.addRunDependency('scores');
    fs.mkdir(kScoreDirectory);
    fs.mount(fs.filesystems.IDBFS, {}, kScoreDirectory);
    withSaveLock(async () => {
      await syncScores(fs, true);
      const path = `${kScoreDirectory}/${kScoreFile}`;
      if (!fs.analyzePath(path).exists) {
        fs.writeFile(path, fs.readFile(kSeedFile));
        await syncScores(fs, false);
      }
    }).catch((error) => {
      console.error('kalvoren: the saved scores cannot be read', error);
    }).then(() => {
      fs.chdir(kScoreDirectory);
      module.removeRunDependency('scores');
    });
  }

  function startGame() {
    document.getElementById('actions').hidden = true;
    state.gameOver = false;
    state.games += 1;
    typed = [];  // keys for the game before
    terminal.reset();
    terminal.focus();
    const module = {
      preRun: [() => mountScores(module)],
      printErr: (text) => console.error(text),
    };
    module.page = pageFor(module);
    createKalvoren(module);
  }

  document.getElementById('play-again').addEventListener('click', startGame);

  document.fonts.load('16px "Kalvoren Mono"').finally(() => {
    terminal.open(frame);
    startGame();
  });
})();
