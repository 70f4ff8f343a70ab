// Pre-paint colour mode. Each page puts PREPAINT_SCRIPT in an inline
// <script> as the first element of its <head>, before any style sheet or
// module, so the first frame already has the right background:
//   stored "dark"              -> class "dark", #0E1117
//   stored "system" or nothing -> the system's dark preference decides
//   any other stored value     -> light, #F4F6FA
// Any failure (storage blocked, no matchMedia) leaves the markup as it is.
export const PREPAINT_DARK_BG = '#0E1117'
export const PREPAINT_LIGHT_BG = '#F4F6FA'
export const THEME_STORAGE_KEY = 'theme-preference'

export const PREPAINT_SCRIPT =
  '(function(){try{' +
  'var d=document.documentElement;' +
  `var s=window.localStorage.getItem("${THEME_STORAGE_KEY}");` +
  'var m=window.matchMedia("(prefers-color-scheme: dark)").matches;' +
  'var k=s==="dark"||((s===null||s===""||s==="system")&&m);' +
  `var g=k?"${PREPAINT_DARK_BG}":"${PREPAINT_LIGHT_BG}";` +
  'if(k){d.classList.add("dark")}else{d.classList.remove("dark")}' +
  'd.style.backgroundColor=g;d.style.colorScheme="dark light";' +
  'var b=function(){if(document.body){document.body.style.backgroundColor=g}};' +
  'if(document.readyState==="loading"){document.addEventListener("DOMContentLoaded",b)}else{b()}' +
  '}catch(e){}})();'

/** The inline tag itself, for pages assembled from script. */
export const PREPAINT_SCRIPT_TAG = `<script>${PREPAINT_SCRIPT}</script>`
