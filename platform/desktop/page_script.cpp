#include "platform/desktop/page_script.h"

namespace torvex::platform {

// The submission rules here and in platform/page_model.cpp must agree: the display-free view
// submits from the model what this script submits from the live page.
std::string_view PageScript() {
    return R"js(
(() => {
  'use strict';
  const channel = window.webkit.messageHandlers.torvex;
  // Each report names its page, so that one from a page since replaced is known.
  const post = (message) => channel.postMessage({...message, page: location.href});
  const rejected = new WeakMap();

  const isSubmitButton = (element) =>
      (element.tagName === 'INPUT' && (element.type === 'submit' || element.type === 'image')) ||
      (element.tagName === 'BUTTON' && element.type === 'submit');

  const firstForm = (name) =>
      Array.from(document.forms).find((form) => (form.getAttribute('name') ?? '') === name) ??
      null;

  const linkAt = (target) => (target && target.closest ? target.closest('a[href]') : null);

  function fields(form, pressed) {
    const out = [];
    for (const element of form.elements) {
      if (isSubmitButton(element)) {
        if (element === pressed && element.name) out.push([element.name, element.value]);
        continue;
      }
      if (!element.name || element.hasAttribute('disabled')) continue;
      if (element.tagName === 'SELECT') {
        for (const option of element.options) {
          if (option.selected && !option.disabled) out.push([element.name, option.value]);
        }
      } else if (element.tagName === 'TEXTAREA') {
        out.push([element.name, element.value]);
      } else if (element.tagName === 'INPUT') {
        const type = element.type;
        if (type === 'checkbox' || type === 'radio') {
          if (element.checked) out.push([element.name, element.value]);
        } else if (type !== 'reset' && type !== 'button' && type !== 'file') {
          out.push([element.name, element.value]);
        }
      }
    }
    if (pressed) out.push(['submit', pressed.value]);
    return out;
  }

  document.addEventListener('click', (event) => {
    if (event.button !== 0) return;
    const link = linkAt(event.target);
    if (!link) return;
    event.preventDefault();
    post({type: 'link', href: link.getAttribute('href'), x: event.clientX, y: event.clientY});
  }, true);

  // Only text fields keep the toolkit's own menu (cut, copy, paste).
  document.addEventListener('contextmenu', (event) => {
    const target = event.target;
    if (target.isContentEditable || target.tagName === 'INPUT' || target.tagName === 'TEXTAREA') {
      return;
    }
    event.preventDefault();
    const link = linkAt(target);
    if (link) {
      post({type: 'menu', href: link.getAttribute('href'), x: event.clientX, y: event.clientY});
    }
  }, true);

  // Enter goes to the program first, from here rather than from where the toolkit sees the key,
  // as the page gets keys some time after the toolkit: the report then comes after every key
  // typed before it, and a form sent on Enter holds all of them. The page acts on the key only
  // when the program leaves it alone (torvexView.enter). In a multi-line field Enter only
  // starts a new line, there and then.
  document.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter' || event.isComposing || event.ctrlKey || event.altKey ||
        event.metaKey || event.target.tagName === 'TEXTAREA') {
      return;
    }
    event.preventDefault();
    post({type: 'enter'});
  }, true);

  document.addEventListener('submit', (event) => {
    event.preventDefault();
    post({type: 'submit', fields: fields(event.target, event.submitter)});
  }, true);

  // Typed, pasted and dropped text all pass through here.
  document.addEventListener('beforeinput', (event) => {
    const chars = rejected.get(event.target);
    if (!chars) return;
    const text = event.data ?? (event.dataTransfer ? event.dataTransfer.getData('text/plain') : null);
    if (text === null) return;
    const kept = Array.from(text).filter((c) => !chars.includes(c)).join('');
    if (kept === text) return;
    event.preventDefault();
    if (kept) {
      const field = event.target;
      field.setRangeText(kept, field.selectionStart, field.selectionEnd, 'end');
    }
  }, true);

  // The field a page marks autofocus takes the keyboard as the page shows, the caret after what
  // it holds, so that nothing typed replaces it; the report tells the view to take the keyboard
  // too, so that what is typed next reaches the field.
  document.addEventListener('DOMContentLoaded', () => {
    const field = document.querySelector('input[autofocus], textarea[autofocus]');
    if (field) {
      field.focus();
      field.setSelectionRange(field.value.length, field.value.length);
    }
    post({type: 'ready', focus: field !== null});
  });

  // A slider that names a link (data-link) follows it with its value once it is let go or
  // clicked: data-link="VOLUME:" set to 40 is the link "VOLUME:40".
  document.addEventListener('change', (event) => {
    const slider = event.target;
    if (slider.tagName !== 'INPUT' || slider.type !== 'range' || !slider.dataset.link) return;
    const box = slider.getBoundingClientRect();
    post({type: 'link', href: slider.dataset.link + slider.value, x: box.left + box.width / 2,
          y: box.top + box.height / 2});
  }, true);

  // A slider marked data-running moves on by one step a tenth of a second, as a file plays,
  // while nobody holds it. The press is watched itself: :active may not hold yet when a quick
  // click's press and release come, and a value set by the script between them would cost the
  // release its change.
  let held = null;
  document.addEventListener('mousedown', (event) => {
    if (event.target.tagName === 'INPUT' && event.target.type === 'range') held = event.target;
  }, true);
  document.addEventListener('mouseup', () => { held = null; }, true);
  setInterval(() => {
    for (const slider of document.querySelectorAll('input[type=range][data-running]')) {
      if (slider !== held && !slider.matches(':active') &&
          Number(slider.value) < Number(slider.max)) {
        slider.value = Number(slider.value) + 1;
      }
    }
  }, 100);

  // A form sent as if its first button that can be pressed were.
  const sendForm = (form) => {
    const button = Array.from(form.elements)
        .find((element) => isSubmitButton(element) && !element.hasAttribute('disabled'));
    post({type: 'submit', fields: fields(form, button ?? null)});
  };

  // For tests that drive the program from outside, once the view asks for it: where the page's
  // links and form controls lie and which of them has the focus, as lines of tab-separated
  // fields, reported when they may have moved and whenever they changed.
  let layoutOn = false;
  let layoutSent = '';
  const plain = (text) => String(text ?? '').replace(/[\t\r\n]/g, ' ');
  const layoutText = () => {
    const focused = document.activeElement;
    const lines = [['focus', document.hasFocus() ? 1 : 0,
                    focused ? focused.tagName.toLowerCase() : '',
                    plain(focused && focused.form ? focused.form.getAttribute('name') : ''),
                    plain(focused ? focused.getAttribute('name') : '')].join('\t')];
    for (const element of document.querySelectorAll(
             'a[href], input, select, textarea, button, [data-link]')) {
      const box = element.getBoundingClientRect();
      if (box.width === 0 && box.height === 0) continue;
      const fields = [element.tagName.toLowerCase(), Math.round(box.left), Math.round(box.top),
                      Math.round(box.width), Math.round(box.height)];
      for (const name of ['href', 'name', 'type', 'value', 'title', 'id', 'class', 'data-link']) {
        if (element.hasAttribute(name)) fields.push(name + '=' + plain(element.getAttribute(name)));
      }
      if (element.form) fields.push('form=' + plain(element.form.getAttribute('name')));
      if (element.type === 'checkbox' || element.type === 'radio') {
        fields.push('checked=' + (element.checked ? 1 : 0));
      }
      const text = element.textContent.trim().replace(/\s+/g, ' ').slice(0, 80);
      if (text) fields.push('text=' + text);
      lines.push(fields.join('\t'));
    }
    return lines.join('\n');
  };
  const reportLayout = (again) => {
    if (!layoutOn || document.readyState === 'loading') return;
    const text = layoutText();
    if (again || text !== layoutSent) {
      layoutSent = text;
      post({type: 'layout', text});
    }
  };
  for (const type of ['load', 'resize', 'scroll', 'focusin', 'focusout']) {
    window.addEventListener(type, () => setTimeout(reportLayout, 0), true);
  }
  setInterval(reportLayout, 250);

  window.torvexView = {
    submit(name) {
      const form = firstForm(name);
      if (form) sendForm(form);
    },
    // What Enter does by itself where the focus is, once the program has left the key alone: a
    // link is followed, a button pressed, and a field sends its form.
    enter() {
      const focused = document.activeElement;
      const link = linkAt(focused);
      if (link) {
        const box = link.getBoundingClientRect();
        post({type: 'link', href: link.getAttribute('href'), x: box.left + box.width / 2,
              y: box.top + box.height / 2});
      } else if (focused && isSubmitButton(focused) && focused.form) {
        post({type: 'submit', fields: fields(focused.form, focused)});
      } else if (focused && focused.tagName === 'INPUT' && focused.form) {
        sendForm(focused.form);
      }
    },
    gotoAnchor(name) {
      const target =
          Array.from(document.getElementsByName(name)).find((e) => e.tagName === 'A') ??
          document.getElementById(name);
      if (target) target.scrollIntoView();
    },
    reportLayout() {
      layoutOn = true;
      reportLayout(true);
    },
    setRejected(form, field, nth, chars) {
      const owner = firstForm(form);
      if (!owner) return;
      const element = Array.from(owner.elements).filter((e) => e.name === field)[nth];
      if (element) rejected.set(element, chars);
    },
  };
})();
)js";
}

}  // namespace torvex::platform
