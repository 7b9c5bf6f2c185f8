// The pairing key: the PC's QR code may carry it in the address's fragment (#k=...), which
// never reaches the server in the page request. The page keeps it for this address, takes it
// out of the address bar (where a screenshot or a shared link would show it) and sends it with
// every request.

const KEY_PATTERN = /^[A-Za-z0-9_-]{8,128}$/;

export function storageKeyFor(origin) { return `velquor.key:${origin}`; }

// Reads a key from the fragment, if any: keeps it, cleans the address. Returns the key to use
// (the new one, or the one kept from an earlier visit), or null.
export function takePairingKey({location, history, storage}) {
    const slot = storageKeyFor(location.origin);
    const fragment = new URLSearchParams(location.hash.replace(/^#/, ''));
    const fresh = fragment.get('k');
    if (fresh !== null) {
        fragment.delete('k');
        const rest = fragment.toString();
        try {
            history.replaceState(
                history.state, '',
                `${location.pathname}${location.search}${rest ? `#${rest}` : ''}`);
        } catch {
            // An address that cannot be rewritten still works; the key just stays visible.
        }
        if (KEY_PATTERN.test(fresh)) {
            try {
                storage?.setItem(slot, fresh);
            } catch {
                // Without storage the key holds for this visit only.
            }
            return fresh;
        }
    }
    try {
        const kept = storage?.getItem(slot);
        return kept && KEY_PATTERN.test(kept) ? kept : null;
    } catch {
        return null;
    }
}
