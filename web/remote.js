// The remote: media and slide-show keys in place of the pad. Each key is a button that says what
// it sends (data-key: a named key; data-text: a character typed as text, which suits slide shows
// that take "b" for a black screen whatever the keyboard layout).

// What a remote button sends, from its data attributes; null for anything else.
export function remoteAction({key, text}) {
    if (typeof key === 'string' && key !== '') {
        return {key};
    }
    if (typeof text === 'string' && text !== '') {
        return {text};
    }
    return null;
}

// Shows and hides the panel, and sends each button's action on click only: a tap on a phone
// gives one click after its touch events, and a keyboard or a screen reader gives a click with
// no touch at all, so listening to touches as well would send a tap twice.
//   panel, opener, app: the section, its top-bar button and the element that takes the
//     "remote-open" class (which hides the pad);
//   send: {key(name), text(text)}; before(): called first on every press (a pending tap goes
//     out before the key); onToggle(open): after the panel opened or closed.
export function setUpRemote({panel, opener, app, send, before = () => {}, onToggle = () => {}}) {
    const toggle = (open) => {
        panel.hidden = !open;
        app.classList.toggle('remote-open', open);
        opener.setAttribute('aria-expanded', String(open));
        onToggle(open);
    };
    opener.addEventListener('click', () => toggle(panel.hidden));
    for (const element of panel.querySelectorAll('button')) {
        const action = remoteAction(element.dataset);
        if (action === null) {
            continue;
        }
        element.addEventListener('click', () => {
            before();
            if (action.key !== undefined) {
                send.key(action.key);
            } else {
                send.text(action.text);
            }
        });
    }
    return {
        close: () => {
            if (!panel.hidden) {
                toggle(false);
            }
        },
    };
}
