// The page: one 80 x 25 terminal and the game's WebAssembly module behind
// it. The module reaches this file through `Module.page` (see
// terminal/platform_web.cpp and web/save_lock.cpp): typed bytes, the screen's
// bytes, the end of a game and the score table's lock. Every game is a fresh
// module, as every run of the terminal version is a fresh process.
'use strict';

(() => {
  const kScoreDirectory = '/scores';
  const kScoreFile = 'kalvoren.hsc';
  const kSeedFile = '/seed/kalvoren.hsc';
  const kSaveLockName = 'kalvoren-scores';
  const kBellMs = 120;
  const kPrompt = '-> ';
  const kColumns = 80;
  const kRows = 25;
  // Room kept around the screen, in CSS pixels.
  const kSideRoom = 8;
  const kTopRoom = 12;
  const kSmallestFont = 4;
  // Below the screen of a window, room for "Play again" after a game.
  const kActionsRoom = 52;
  // What the keys a phone keyboard lacks send, as the terminal's own keys
  // send them; the arrows and Home and End follow the cursor key mode.
  const kTouchKeys = {
    escape: () => '\x1b',
    tab: () => '\t',
    insert: () => '\x1b[2~',
    delete: () => '\x1b[3~',
    home: (application) => (application ? '\x1bOH' : '\x1b[H'),
    end: (application) => (application ? '\x1bOF' : '\x1b[F'),
    left: (application) => (application ? '\x1bOD' : '\x1b[D'),
    right: (application) => (application ? '\x1bOC' : '\x1b[C'),
    wordLeft: () => '\x1b[1;5D',
    wordRight: () => '\x1b[1;5C',
  };
  const kTouchNote = 'Esc erases the line, Ins switches insert and overwrite, '
      + '\u21d0 and \u21d2 move a word (Ctrl+Left and Ctrl+Right). '
      + 'Tap the screen for the keyboard.';
  const kDesktopNote = 'The browser keeps Ctrl+N, Ctrl+T and Ctrl+W: End does '
      + 'what Ctrl+N does; Ctrl+T and Ctrl+W have no stand-in. Ctrl+V pastes, '
      + 'Ctrl+C copies a selection (with none it is the break), Shift+Tab '
      + 'leaves the screen for the page.';
  // Lines of game output that end a game's guesses, and a feedback line.
  const kGameResets = /^(You won|New game set|Set to: |set to |ERROR game reset)/;
  const kFeedback = /^[\u221a\u221e\u2219]+$/;
  const kFeedbackWords = [
    ['\u221a', 'right'], ['\u221e', 'misplaced'], ['\u2219', 'absent']];
  const kAddress = /https?:\/\/[^\s\u2593]+/g;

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
    fontSize: 16,  // until the screen is fitted to the window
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
    // Feedback lines of the game in progress: leaving the page asks first.
    guesses: 0,
    announced: [],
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
  const screen = document.getElementById('screen');
  const flash = document.getElementById('bell-flash');
  const soundSwitch = document.getElementById('sound-switch');
  let sound = null;

  function beep() {
    sound = sound || new AudioContext();
    const tone = sound.createOscillator();
    const volume = sound.createGain();
    volume.gain.value = 0.1;
    tone.frequency.value = 880;
    tone.connect(volume).connect(sound.destination);
    tone.start();
    tone.stop(sound.currentTime + kBellMs / 1000);
  }

  terminal.onBell(() => {
    state.bells += 1;
    flash.classList.add('ringing');
    setTimeout(() => flash.classList.remove('ringing'), kBellMs);
    if (soundSwitch.checked) {
      beep();
    }
  });

  // The offline copy is fetched once the game plays, so that it never
  // slows the first screen.
  function keepOffline() {
    if ('serviceWorker' in navigator) {
      navigator.serviceWorker.register('sw.js').catch((error) => {
        console.error('kalvoren: the page cannot be kept offline', error);
      });
    }
  }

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
        terminal.write(bytes, screenChanged);
      },
      takeKeys(capacity, timeoutMs) {
        if (state.firstPromptMs === null) {
          state.firstPromptMs = performance.now();
          keepOffline();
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
        linkAddresses();
        showFocus(true);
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
    state.guesses = 0;
    typed = [];  // keys for the game before
    terminal.reset();
    shownRows = [];
    shownCursor = 0;
    terminal.focus();
    const module = {
      preRun: [() => mountScores(module)],
      printErr: (text) => console.error(text),
    };
    module.page = pageFor(module);
    createKalvoren(module);
  }

  // The screen fitted to the window: the largest font that shows all 80
  // columns and 25 rows, with the on-screen keys below on a touch device,
  // and a cell a whole number of device pixels wide so that the grid stays
  // sharp.
  const touchKeys = document.getElementById('touch-keys');

  function screenBox() {
    return frame.querySelector('.xterm-screen').getBoundingClientRect();
  }

  function fitScreen() {
    const ratio = window.devicePixelRatio || 1;
    const room = {
      width: document.documentElement.clientWidth - 2 * kSideRoom,
      height: window.innerHeight - kTopRoom
          - (touchKeys.hidden ? kActionsRoom : touchKeys.offsetHeight + 8),
    };
    const box = screenBox();
    const size = terminal.options.fontSize;
    const cellWidth = box.width / kColumns / size;  // per pixel of font size
    const cellHeight = box.height / kRows / size;
    const widest = Math.min(room.width / kColumns / cellWidth,
        room.height / kRows / cellHeight);
    const deviceCell = Math.max(1, Math.floor(widest * cellWidth * ratio));
    let fitted = Math.max(kSmallestFont, deviceCell / ratio / cellWidth);
    terminal.options.fontSize = fitted;
    // The cell's height is rounded up to whole device pixels: step down
    // until the screen is inside the room.
    for (let step = 0; step < 20 && fitted > kSmallestFont; ++step) {
      const now = screenBox();
      if (now.width <= room.width && now.height <= room.height) {
        break;
      }
      fitted = Math.max(kSmallestFont, fitted - 1 / ratio);
      terminal.options.fontSize = fitted;
    }
    // The browser measures the glyphs a little apart from the font's own
    // widths: the size is brought to the nearest whole pixel that fits.
    for (let step = 0; step < 3 && fitted > kSmallestFont; ++step) {
      const now = screenBox();
      const cell = now.width * ratio / kColumns;
      let whole = Math.round(cell);
      if (whole * kColumns / ratio > room.width
          || now.height * whole / cell > room.height) {
        whole = Math.floor(cell);
      }
      if (Math.abs(cell - whole) < 0.005 || whole < 1) {
        break;
      }
      fitted = Math.max(kSmallestFont, fitted * whole / cell);
      terminal.options.fontSize = fitted;
    }
    keepCursorInView();
  }

  // With an on-screen keyboard open the visible part of the page is
  // shorter than the window: the row being typed stays in sight.
  function keepCursorInView() {
    const visible = window.visualViewport;
    if (!visible || visible.height >= window.innerHeight - 1) {
      return;
    }
    const box = screenBox();
    const rowHeight = box.height / kRows;
    const top = box.top + terminal.buffer.active.cursorY * rowHeight;
    const bottom = visible.offsetTop + visible.height;
    if (top + rowHeight > bottom) {
      window.scrollBy(0, top + rowHeight - bottom + 4);
    } else if (top < visible.offsetTop) {
      window.scrollBy(0, top - visible.offsetTop - 4);
    }
  }

  // The keys a phone keyboard lacks, each sending what the terminal's key
  // sends; pressing one leaves the keyboard open.
  const touchDevice = navigator.maxTouchPoints > 0
      || window.matchMedia('(pointer: coarse)').matches;
  document.getElementById('keys-note').textContent =
      touchDevice ? kTouchNote : kDesktopNote;
  touchKeys.hidden = !touchDevice;
  for (const button of touchKeys.querySelectorAll('button')) {
    button.addEventListener('pointerdown', (event) => event.preventDefault());
    button.addEventListener('click', () => {
      const send = kTouchKeys[button.dataset.key];
      terminal.input(send(terminal.modes.applicationCursorKeysMode), true);
      terminal.focus();
    });
  }

  // The browser's own keys, as on any page: these are left to the browser,
  // every other key goes to the game.
  const helpLink = document.getElementById('help-link');
  terminal.attachCustomKeyEventHandler((event) => {
    const key = event.key.toLowerCase();
    const control = event.ctrlKey && !event.altKey && !event.metaKey;
    const plain = !event.ctrlKey && !event.altKey && !event.metaKey;
    const paste = (control && !event.shiftKey && key === 'v')
        || (plain && event.shiftKey && key === 'insert');
    const copy = control && !event.shiftKey && key === 'c'
        && terminal.hasSelection();
    const reload = (plain && key === 'f5')
        || (control && event.shiftKey && key === 'r');
    if (plain && event.shiftKey && key === 'tab') {
      if (event.type === 'keydown') {
        event.preventDefault();
        helpLink.focus();
      }
      return false;
    }
    if (reload) {
      // Reloaded by the page, as a browser without its own window (an
      // installed page, a kiosk) does not.
      if (event.type === 'keydown') {
        event.preventDefault();
        location.reload();
      }
      return false;
    }
    return !(paste || copy);
  });

  // Leaving a game that has guesses: the browser asks first.
  window.addEventListener('beforeunload', (event) => {
    if (state.guesses > 0 && !state.gameOver) {
      event.preventDefault();
      event.returnValue = '';
    }
  });

  // Any click or tap on the page gives the keys back to the game, but for
  // the page's own links, buttons and switches; a screen without the keys
  // says so while a game goes on.
  document.addEventListener('click', (event) => {
    if (!event.target.closest('a, button, input, label, select, textarea')
        && !terminal.hasSelection()) {
      terminal.focus();
    }
  });
  const focusNote = document.getElementById('focus-note');
  function showFocus(focused) {
    const shown = focused || state.gameOver;
    focusNote.hidden = shown;
    screen.classList.toggle('unfocused', !shown);
  }

  // The help link shows the help screen at an empty prompt, as typing
  // "!help" does.
  helpLink.addEventListener('click', (event) => {
    event.preventDefault();
    const buffer = terminal.buffer.active;
    const row = buffer.getLine(buffer.baseY + buffer.cursorY);
    if (!state.gameOver && row && row.translateToString(true).trimEnd() === kPrompt.trimEnd()
        && buffer.cursorX === kPrompt.length) {
      terminal.input('!help', true);
      terminal.input('\r', true);
    }
    terminal.focus();
  });

  // Each line the game ends, once: the screen reader's announcement, the
  // count of guesses, and the farewell's address as a link on the page.
  const announcer = document.getElementById('announcer');
  const readerSwitch = document.getElementById('reader-switch');
  const kAnnouncedLines = 30;

  function spoken(line) {
    if (!kFeedback.test(line)) {
      return line;
    }
    const counts = kFeedbackWords.map(([glyph, word]) =>
      `${line.split(glyph).length - 1} ${word}`);
    return `${line}: ${counts.join(', ')}`;
  }

  function lineEnded(line) {
    if (kFeedback.test(line)) {
      state.guesses += 1;
    } else if (kGameResets.test(line)) {
      state.guesses = 0;
    }
    if (line.trim() === '' || line.startsWith(kPrompt)) {
      return;  // the player's own typed line
    }
    state.announced.push(line);
    if (!readerSwitch.checked) {
      return;
    }
    const item = document.createElement('p');
    item.textContent = spoken(line);
    announcer.append(item);
    while (announcer.childElementCount > kAnnouncedLines) {
      announcer.firstElementChild.remove();
    }
  }

  // The game draws rows where it likes rather than feeding lines: a row is
  // new when it was not there before, the screen having moved up by as
  // many rows as the finished rows above the cursor show; the row being
  // typed is left until the cursor goes below it.
  let shownRows = [];
  let shownCursor = 0;

  function screenRows() {
    const buffer = terminal.buffer.active;
    const rows = [];
    for (let row = 0; row < kRows; ++row) {
      const line = buffer.getLine(buffer.baseY + row);
      rows.push(line ? line.translateToString(true) : '');
    }
    return rows;
  }

  function movedUp(before, after, finished) {
    for (let shift = 0; shift < finished; ++shift) {
      let same = true;
      for (let row = 0; row + shift < finished && same; ++row) {
        same = after[row] === before[row + shift];
      }
      if (same) {
        return shift;
      }
    }
    return finished;
  }

  function screenChanged() {
    const rows = screenRows();
    const cursor = terminal.buffer.active.cursorY;
    const shift = movedUp(shownRows, rows, shownCursor);
    for (let row = Math.max(0, shownCursor - shift); row < cursor; ++row) {
      if (rows[row] !== shownRows[row + shift]) {
        lineEnded(rows[row]);
      }
    }
    shownRows = rows;
    shownCursor = cursor;
  }

  function openAddress(address) {
    window.open(address, '_blank', 'noopener');
  }

  terminal.registerLinkProvider({
    provideLinks(y, reply) {
      const row = terminal.buffer.active.getLine(y - 1);
      const text = row ? row.translateToString(true) : '';
      const links = [...text.matchAll(kAddress)].map((match) => ({
        text: match[0],
        range: {
          start: {x: match.index + 1, y},
          end: {x: match.index + match[0].length, y},
        },
        activate: () => openAddress(match[0]),
      }));
      reply(links.length > 0 ? links : undefined);
    },
  });

  // The farewell's address, also a link beside "Play again" for the
  // keyboard and the screen reader.
  function linkAddresses() {
    const actions = document.getElementById('actions');
    actions.querySelectorAll('a').forEach((link) => link.remove());
    const buffer = terminal.buffer.active;
    for (let row = 0; row < kRows; ++row) {
      const line = buffer.getLine(buffer.baseY + row);
      for (const match of (line ? line.translateToString(true) : '').matchAll(kAddress)) {
        const link = document.createElement('a');
        link.href = match[0];
        link.target = '_blank';
        link.rel = 'noopener';
        link.textContent = match[0];
        actions.append(' ', link);
      }
    }
  }

  // Screen-reader mode: the terminal's rows as text, and each new line of
  // output said once through the page's polite live region (the terminal's
  // own region, which spells out every character, is kept quiet).
  function setReaderMode(on) {
    readerSwitch.checked = on;
    terminal.options.screenReaderMode = on;
    const region = frame.querySelector('.xterm-accessibility .live-region');
    if (region) {
      region.setAttribute('aria-live', 'off');
    }
  }
  readerSwitch.addEventListener('change', () => setReaderMode(readerSwitch.checked));

  document.getElementById('play-again').addEventListener('click', startGame);

  if (location.protocol === 'file:') {
    // The browser fetches the game's module only from a server.
    document.getElementById('loading').remove();
    document.getElementById('not-served').hidden = false;
    return;
  }

  document.fonts.load('16px "Kalvoren Mono"').finally(() => {
    document.getElementById('loading').remove();
    terminal.open(frame);
    terminal.textarea.setAttribute('aria-label', 'Keys for the game');
    terminal.textarea.addEventListener('focus', () => showFocus(true));
    terminal.textarea.addEventListener('blur', () => showFocus(false));
    screen.addEventListener('click', () => terminal.focus());
    fitScreen();
    window.addEventListener('resize', fitScreen);
    if (window.visualViewport) {
      window.visualViewport.addEventListener('resize', keepCursorInView);
    }
    terminal.onCursorMove(keepCursorInView);
    setReaderMode(new URLSearchParams(location.search).has('reader'));
    startGame();
  });
})();
