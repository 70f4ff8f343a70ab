// Page snippets shared by the emoji measurements (run through
// executeAsyncScript; they expect `done`, `t0` and `wantCategory` in scope).

// Resolves with the time since `t0` once every emoji cell in view in the
// picker's area is drawn from the sprite, the scroll settled, and two
// frames painted.
export const UNTIL_AREA_DRAWN = `
  let lastTop = -1;
  const check = () => {
    const area = document.querySelector('.lk-emoji-area');
    const menu = document.querySelector('.lk-emoji-picker');
    if (area && menu && menu.getClientRects().length > 0 && getComputedStyle(menu).visibility === 'visible') {
      const box = area.getBoundingClientRect();
      const cells = [...area.querySelectorAll('.lk-emoji-cell')].filter((c) => {
        const r = c.getBoundingClientRect();
        return r.bottom > box.top && r.top < box.bottom;
      });
      const settled = area.scrollTop === lastTop && (!wantCategory ||
        Math.abs(area.querySelector('[data-category="' + wantCategory + '"]')?.offsetTop - area.scrollTop) <= 2);
      lastTop = area.scrollTop;
      if (settled && cells.length > 0 && cells.every((c) => c.querySelector('svg use')))
        return requestAnimationFrame(() => requestAnimationFrame(() => done({ ms: performance.now() - t0, cells: cells.length })));
    }
    requestAnimationFrame(check);
  };
  check();`
