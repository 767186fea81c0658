// A few DOM helpers: elements from a tag, attributes and children, and the
// card that holds one chart with its table view.

export function h(tag, attrs = {}, ...children) {
  const el = document.createElement(tag);
  for (const [key, value] of Object.entries(attrs || {})) {
    if (value === undefined || value === null || value === false) continue;
    if (key === "class") el.className = value;
    else if (key === "text") el.textContent = value;
    else if (key.startsWith("on")) el.addEventListener(key.slice(2), value);
    else el.setAttribute(key, value === true ? "" : String(value));
  }
  for (const child of children.flat()) {
    if (child === null || child === undefined || child === false) continue;
    el.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return el;
}

let cardCount = 0;

// A card: a title, an optional subtitle, a button that shows the table view
// to everyone (screen readers always have it), the chart area and the table.
// Returns {el, chart, after, table(columns, rows)}; rows are arrays of cells,
// a cell being text or {text, value} (value lands in data-value, for tests
// and for copying exact figures).
export function card(tool, title, { subtitle, height = 240, wide = false } = {}) {
  const id = `card-${++cardCount}`;
  const chart = h("div", { class: "chart", style: `height:${height}px` });
  const after = h("div", { class: "after" });
  const toggle = h("button", {
    class: "table-toggle", type: "button", "aria-pressed": "false", "aria-controls": `${id}-table`, text: "Table",
  });
  const el = h("section", { class: wide ? "card wide" : "card", "data-tool": tool, "aria-labelledby": `${id}-title` },
    h("header", {},
      h("div", {}, h("h2", { id: `${id}-title`, text: title }), subtitle ? h("p", { class: "sub", text: subtitle }) : null),
      toggle),
    chart, after);
  toggle.addEventListener("click", () => {
    const on = el.classList.toggle("show-table");
    toggle.setAttribute("aria-pressed", String(on));
  });
  return {
    el,
    chart,
    after,
    table(columns, rows) {
      const table = h("table", { id: `${id}-table`, class: "data" },
        h("caption", { text: title }),
        h("thead", {}, h("tr", {}, columns.map((c) => h("th", { scope: "col", text: c })))),
        h("tbody", {}, rows.map((row) => h("tr", {}, row.map((cell, i) => {
          const tag = i === 0 ? "th" : "td";
          if (cell && typeof cell === "object") {
            return h(tag, { scope: i === 0 ? "row" : null, "data-value": cell.value, title: cell.title, text: cell.text });
          }
          return h(tag, { scope: i === 0 ? "row" : null, text: cell });
        })))));
      el.append(h("div", { class: "table-wrap" }, table));
      return table;
    },
    empty(text) {
      chart.remove();
      toggle.remove();
      el.classList.add("is-empty");
      el.append(h("p", { class: "note", text }));
    },
  };
}

export function legend(items) {
  return h("ul", { class: "legend" }, items.map((item) =>
    h("li", {}, h("span", { class: item.line ? "swatch line" : "swatch", style: `background:${item.color}` }), item.label)));
}
