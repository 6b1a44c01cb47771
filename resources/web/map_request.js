'use strict';
// The map's data is asked for first, so the program reads it while the browser reads the map's
// libraries; map.js takes the answer.
(() => {
  const params = new URLSearchParams(location.search);
  const query = params.get('group') !== null ? 'group=' + encodeURIComponent(params.get('group')) :
    params.get('run') !== null ? 'run=' + encodeURIComponent(params.get('run')) : '';
  window.cgMapDataRequest = {
    query,
    reply: fetch('/_cg/map-data' + (query ? '?' + query : ''), { cache: 'no-store' }),
  };
})();
