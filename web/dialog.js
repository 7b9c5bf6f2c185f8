// A <dialog> shown as a modal sheet, also where the browser has no showModal() (Safari before
// 15.4, which knows no <dialog> at all). There the sheet is shown by its `open` attribute over a
// backdrop of its own and does what a modal dialog does: the rest of the page is inert and hidden
// from screen readers, the focus cannot leave it, Escape or a tap on the backdrop closes it.
// Either way Tab goes round inside, and closing gives the focus back to the opener.

const FOCUSABLE = 'input, button, select, textarea, a[href], output[tabindex]';

export class ModalSheet {
    constructor(panel, opener) {
        this.panel = panel;
        this.opener = opener;
        this.document = panel.ownerDocument;
        this.native = typeof panel.showModal === 'function' && typeof panel.close === 'function';
        // Elements the fallback made inert or hidden, with what they had before.
        this.hidden = [];
        this.backdrop = null;
        panel.addEventListener('keydown', (event) => this.keyDown(event));
        if (this.native) {
            panel.addEventListener('close', () => this.opener.focus());
            panel.addEventListener('click', (event) => {
                // A click on the dialog itself, not on its content, is a click on the backdrop.
                if (event.target === panel && !this.inside(event)) {
                    panel.close();
                }
            });
        } else {
            // Escape wherever the focus is, even on the page's body after a tap on the text.
            this.document.addEventListener('keydown', (event) => {
                if (event.key === 'Escape' && this.isOpen) {
                    event.preventDefault();
                    this.close();
                }
            });
            this.document.addEventListener('focusin', (event) => {
                if (this.isOpen && !panel.contains(event.target)) {
                    this.focusable()[0]?.focus();
                }
            });
        }
    }

    get isOpen() { return this.panel.hasAttribute('open'); }

    open(focusOnOpen) {
        if (this.isOpen) {
            return;
        }
        if (this.native) {
            this.panel.showModal();
        } else {
            this.openFallback();
        }
        focusOnOpen.focus();
    }

    close() {
        if (!this.isOpen) {
            return;
        }
        if (this.native) {
            this.panel.close();
            return;
        }
        this.panel.removeAttribute('open');
        this.panel.removeAttribute('aria-modal');
        this.panel.classList.remove('modal-fallback');
        this.backdrop?.remove();
        this.backdrop = null;
        for (const {element, inert, ariaHidden} of this.hidden) {
            restoreAttribute(element, 'inert', inert);
            restoreAttribute(element, 'aria-hidden', ariaHidden);
        }
        this.hidden = [];
        this.opener.focus();
    }

    openFallback() {
        const {panel, document} = this;
        // Without the `inert` attribute the focusin guard keeps the focus in.
        const canInert = 'inert' in document.documentElement;
        for (const element of document.body.children) {
            if (element === panel) {
                continue;
            }
            this.hidden.push({
                element,
                inert: element.getAttribute('inert'),
                ariaHidden: element.getAttribute('aria-hidden'),
            });
            if (canInert) {
                element.setAttribute('inert', '');
            }
            element.setAttribute('aria-hidden', 'true');
        }
        this.backdrop = document.createElement('div');
        this.backdrop.className = 'sheet-backdrop';
        this.backdrop.addEventListener('click', () => this.close());
        panel.before(this.backdrop);
        panel.classList.add('modal-fallback');
        // A browser without <dialog> gives the element no role of its own.
        panel.setAttribute('role', 'dialog');
        panel.setAttribute('aria-modal', 'true');
        panel.setAttribute('open', '');
    }

    focusable() {
        return [...this.panel.querySelectorAll(FOCUSABLE)].filter(
            (element) => !element.disabled && element.getClientRects().length > 0);
    }

    inside(event) {
        const box = this.panel.getBoundingClientRect();
        return event.clientX >= box.left && event.clientX <= box.right &&
            event.clientY >= box.top && event.clientY <= box.bottom;
    }

    keyDown(event) {
        if (event.key !== 'Tab') {
            return;
        }
        // A modal dialog lets Tab leave for the browser's own controls; here the focus goes round.
        const focusable = this.focusable();
        const first = focusable[0];
        const last = focusable[focusable.length - 1];
        const active = this.document.activeElement;
        if (event.shiftKey && (active === first || !this.panel.contains(active))) {
            event.preventDefault();
            last.focus();
        } else if (!event.shiftKey && (active === last || !this.panel.contains(active))) {
            event.preventDefault();
            first.focus();
        }
    }
}

function restoreAttribute(element, name, value) {
    if (value === null) {
        element.removeAttribute(name);
    } else {
        element.setAttribute(name, value);
    }
}
