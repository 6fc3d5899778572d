(function () {
  'use strict';
  var table = document.getElementById('receiver-table');
  var body = table.tBodies[0];
  var rows = Array.prototype.slice.call(body.rows);
  var texts = rows.map(function (row) {
    return Array.prototype.map.call(row.cells, function (c) { return c.textContent; }).join('\t').toLowerCase();
  });
  var heads = Array.prototype.slice.call(table.tHead.rows[0].cells);
  // A cell without a figure ("clean", none) sorts after the figures either way.
  function key(row, column, numeric) {
    var text = row.cells[column].textContent;
    if (!numeric) return text.toLowerCase();
    var value = parseFloat(text);
    return isNaN(value) ? null : value;
  }
  heads.forEach(function (head, column) {
    head.querySelector('button').addEventListener('click', function () {
      var numeric = head.getAttribute('data-type') === 'number';
      var ascending = head.getAttribute('aria-sort') !== 'ascending';
      heads.forEach(function (h) { h.removeAttribute('aria-sort'); });
      head.setAttribute('aria-sort', ascending ? 'ascending' : 'descending');
      var keyed = rows.map(function (row, index) { return [key(row, column, numeric), index, row]; });
      keyed.sort(function (a, b) {
        if ((a[0] === null) !== (b[0] === null)) return a[0] === null ? 1 : -1;
        if (a[0] < b[0]) return ascending ? -1 : 1;
        if (a[0] > b[0]) return ascending ? 1 : -1;
        return a[1] - b[1];
      });
      var fragment = document.createDocumentFragment();
      keyed.forEach(function (k) { fragment.appendChild(k[2]); });
      body.appendChild(fragment);
    });
  });
  var filter = document.getElementById('receiver-filter');
  var shown = document.getElementById('receivers-shown');
  filter.addEventListener('input', function () {
    var words = filter.value.toLowerCase().trim();
    var count = 0;
    rows.forEach(function (row, index) {
      var match = words === '' || texts[index].indexOf(words) >= 0;
      row.hidden = !match;
      if (match) ++count;
    });
    shown.textContent = count + ' of ' + rows.length + ' receivers';
  });

  var svg = document.querySelector('svg.spectrum');
  if (!svg) return;
  var NS = 'http://www.w3.org/2000/svg';
  var low = +svg.getAttribute('data-low'), high = +svg.getAttribute('data-high');
  var left = +svg.getAttribute('data-left'), right = +svg.getAttribute('data-right');
  var view = [low, high];
  var items = [];
  function each(selector, f) { Array.prototype.forEach.call(svg.querySelectorAll(selector), f); }
  each('g.receiver rect, g.merged rect, g.columns rect', function (el) {
    var span = /band|passband|column/.test(el.getAttribute('class') || '');
    items.push({el: el, kind: span ? 'span' : 'mark', x: +el.getAttribute('x'), w: +el.getAttribute('width')});
  });
  each('g.transmitters line', function (el) { items.push({el: el, kind: 'line', x: +el.getAttribute('x1')}); });
  each('g.receiver text, g.merged text, g.columns text, g.labels text', function (el) {
    items.push({el: el, kind: 'text', x: +el.getAttribute('x'), count: el.getAttribute('class') === 'count'});
  });
  each('path.band, path.tx', function (el) {
    items.push({el: el, kind: 'path'});
    if (/tx/.test(el.getAttribute('class'))) el.setAttribute('vector-effect', 'non-scaling-stroke');
  });
  // What lies off the plot once zoomed is cut at its ends; the counts and
  // the frequency labels may reach into the margins.
  var width = svg.viewBox.baseVal.width, height = svg.viewBox.baseVal.height;
  function clipTo(id, from, to, selector) {
    var clip = document.createElementNS(NS, 'clipPath');
    clip.id = id;
    var rect = document.createElementNS(NS, 'rect');
    rect.setAttribute('x', from); rect.setAttribute('y', 0);
    rect.setAttribute('width', to - from); rect.setAttribute('height', height);
    clip.appendChild(rect);
    svg.appendChild(clip);
    each(selector, function (el) { el.setAttribute('clip-path', 'url(#' + id + ')'); });
  }
  // A clip on a transformed path would be transformed with it: its group
  // takes the clip.
  each('path.band, path.tx', function (path) {
    var group = document.createElementNS(NS, 'g');
    group.setAttribute('class', 'strokes');
    path.parentNode.insertBefore(group, path);
    group.appendChild(path);
  });
  clipTo('zv-plot', left, right, 'g.receiver rect, g.merged rect, g.columns rect, g.transmitters, g.strokes');
  clipTo('zv-page', 0, width, 'g.receiver text, g.merged text, g.columns text');
  function frequency(x) { return view[0] + (x - left) / (right - left) * (view[1] - view[0]); }
  function draw() {
    var k = (high - low) / (view[1] - view[0]);
    var shift = (low - view[0]) * (right - left) / (view[1] - view[0]);
    function moved(x) { return left + (x - left) * k + shift; }
    items.forEach(function (it) {
      if (it.kind === 'span') {
        var w = Math.max(2, it.w * k);
        it.el.setAttribute('x', moved(it.x + it.w / 2) - w / 2);
        it.el.setAttribute('width', w);
      } else if (it.kind === 'mark') {
        it.el.setAttribute('x', moved(it.x + it.w / 2) - it.w / 2);
      } else if (it.kind === 'line') {
        it.el.setAttribute('x1', moved(it.x)); it.el.setAttribute('x2', moved(it.x));
      } else if (it.kind === 'text') {
        var x = moved(it.x);
        it.el.setAttribute('x', x);
        if (it.count) it.el.setAttribute('visibility', x >= left && x <= right ? 'visible' : 'hidden');
      } else {
        it.el.setAttribute('transform', 'translate(' + (left - left * k + shift) + ',0) scale(' + k + ',1)');
      }
    });
  }
  var axis = svg.querySelector('g.axis');
  var axisY = +axis.querySelector('line').getAttribute('y1');
  function ticks() {
    Array.prototype.forEach.call(axis.querySelectorAll('.tick'), function (e) { e.remove(); });
    var span = view[1] - view[0], rough = span / 10;
    var power = Math.pow(10, Math.floor(Math.log10(rough)));
    var step = [1, 2, 5, 10].map(function (f) { return f * power; }).find(function (s) { return s >= rough; });
    var decimals = Math.max(0, Math.ceil(-Math.log10(step) - 1e-9));
    var first = Math.ceil(view[0] / step);
    for (var n = 0; n < 40 && (first + n) * step <= view[1]; ++n) {
      var value = (first + n) * step, x = left + (value - view[0]) / span * (right - left);
      var line = document.createElementNS(NS, 'line');
      line.setAttribute('class', 'tick');
      line.setAttribute('x1', x); line.setAttribute('x2', x);
      line.setAttribute('y1', axisY); line.setAttribute('y2', axisY + 6);
      var label = document.createElementNS(NS, 'text');
      label.setAttribute('class', 'tick');
      label.setAttribute('x', x); label.setAttribute('y', axisY + 20);
      label.setAttribute('text-anchor', 'middle');
      label.textContent = value.toFixed(decimals);
      axis.appendChild(line); axis.appendChild(label);
    }
  }
  // The frequency labels again in their rows, in the same order: each in
  // the first row where it clears the others, hidden where none has room.
  function thin(cls) {
    var top = +svg.getAttribute('data-' + cls + '-top'), step = +svg.getAttribute('data-label-step');
    var rows = [[], [], []];
    each('g.labels text.' + cls, function (label) {
      var x = +label.getAttribute('x'), half = label.getComputedTextLength() / 2 + 2.5;
      var row = -1;
      if (x >= left && x <= right && x - half >= 0 && x + half <= width) {
        for (var r = 0; r < rows.length && row < 0; ++r) {
          var clear = rows[r].every(function (s) { return x + half <= s[0] || x - half >= s[1]; });
          if (clear) row = r;
        }
      }
      if (row >= 0) {
        rows[row].push([x - half, x + half]);
        label.setAttribute('y', top + step * row);
      }
      label.setAttribute('visibility', row >= 0 ? 'visible' : 'hidden');
    });
  }
  var status = document.getElementById('zoom-view');
  function zoomTo(from, to) {
    var least = (high - low) / 2000;
    if (to - from < least) { var c = (from + to) / 2; from = c - least / 2; to = c + least / 2; }
    if (to - from > high - low) { from = low; to = high; }
    if (from < low) { to += low - from; from = low; }
    if (to > high) { from -= to - high; to = high; }
    view = [from, to];
    draw(); ticks(); thin('rxlabel'); thin('txlabel');
    status.textContent = from === low && to === high ? 'the whole site'
      : from.toFixed(4) + ' to ' + to.toFixed(4) + ' MHz';
  }
  document.getElementById('zoom-in').addEventListener('click', function () {
    var c = (view[0] + view[1]) / 2, q = (view[1] - view[0]) / 4; zoomTo(c - q, c + q);
  });
  document.getElementById('zoom-out').addEventListener('click', function () {
    var c = (view[0] + view[1]) / 2, h = view[1] - view[0]; zoomTo(c - h, c + h);
  });
  document.getElementById('zoom-whole').addEventListener('click', function () { zoomTo(low, high); });
  var band = null, start = 0;
  function svgX(event) {
    var p = svg.createSVGPoint(); p.x = event.clientX; p.y = event.clientY;
    return p.matrixTransform(svg.getScreenCTM().inverse()).x;
  }
  svg.addEventListener('mousedown', function (event) {
    start = svgX(event);
    band = document.createElementNS(NS, 'rect');
    band.setAttribute('class', 'zoom-band');
    band.setAttribute('x', start); band.setAttribute('width', 0);
    band.setAttribute('y', 0); band.setAttribute('height', svg.viewBox.baseVal.height);
    svg.appendChild(band);
    event.preventDefault();
  });
  svg.addEventListener('mousemove', function (event) {
    if (!band) return;
    var x = svgX(event);
    band.setAttribute('x', Math.min(x, start)); band.setAttribute('width', Math.abs(x - start));
  });
  window.addEventListener('mouseup', function (event) {
    if (!band) return;
    var x = svgX(event);
    band.remove(); band = null;
    if (Math.abs(x - start) < 4) return;
    zoomTo(frequency(Math.max(left, Math.min(x, start))), frequency(Math.min(right, Math.max(x, start))));
  });
})();
