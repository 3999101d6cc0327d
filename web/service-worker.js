// SPDX-License-Identifier: MIT
// ORVA Filter's page offline: the page's files kept in a cache of this
// version when the page is first loaded, and every request answered from
// the network while there is one (so a new version shows at once), from
// the cache when there is none, so that a reload works offline.

const Cache = 'orva-filter-@VERSION@';
// The page's files, as the site is built (web/CMakeLists.txt).
const Files = ['./', @SITE_FILES@];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(Cache).then((cache) => cache.addAll(Files)).then(() => self.skipWaiting()));
});

// Older versions' caches go once this one is in charge.
self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((name) => name.startsWith('orva-filter-') && name !== Cache)
      .map((name) => caches.delete(name))))
    .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(fetch(request).then((response) => {
    if (response.ok && Files.some((file) => new URL(file, self.location.href).href === request.url.split('#')[0])) {
      const copy = response.clone();
      caches.open(Cache).then((cache) => cache.put(request, copy));
    }
    return response;
  }, () => caches.open(Cache).then((cache) => cache.match(request, { ignoreSearch: true }))
    .then((cached) => cached || Response.error())));
});
