import {text} from './teil.js';
import './stil.css';

const zeigen = (t) => {
  document.getElementById('teil').textContent = t;
};
zeigen(text);

// The module is taken in place; this page and its state stay.
if (import.meta.hot) {
  import.meta.hot.accept('./teil.js', (neu) => {
    if (neu) zeigen(neu.text);
  });
}

window.addEventListener('load', () => melden({geladen: true}));
