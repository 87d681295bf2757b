// The page kept for playing offline. Every file of the page is stored on
// the first visit, under the name of this build; a request goes to the
// server first, so that a new build shows on the next visit, and to the
// stored copy when the server cannot be reached. scripts/web.sh fills in
// the build's name and its files.
'use strict';

const kBuild = '@BUILD@';
const kStore = `kalvoren-${kBuild}`;
const kFiles = [@FILES@];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(kStore)
      .then((store) => store.addAll(kFiles))
      .then(() => self.skipWaiting()));
});

// The stores of older builds go as soon as this one takes over.
self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
      .then((names) => Promise.all(names
          .filter((name) => name.startsWith('kalvoren-') && name !== kStore)
          .map((name) => caches.delete(name))))
      .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== location.origin) {
    return;
  }
  event.respondWith(fetch(request).then((response) => {
    if (response.ok) {
      const copy = response.clone();
      event.waitUntil(caches.open(kStore).then((store) => store.put(request, copy)));
    }
    return response;
  }).catch(() => caches.open(kStore)
      .then((store) => store.match(request, {ignoreSearch: true}))
      .then((stored) => stored || Response.error())));
});
