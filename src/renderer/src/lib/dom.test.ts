import { describe, expect, it } from 'vitest'
import { isEditableTarget } from './dom'

describe('isEditableTarget', () => {
  document.body.innerHTML = `
    <input id="text"><input id="ro" readonly><input id="off" disabled>
    <textarea id="area"></textarea><textarea id="ro-area" readonly></textarea>
    <label id="label"><input id="inner"></label>
    <div contenteditable="true"><span id="in-editable">x</span></div>
    <div contenteditable="false"><span id="not-editable">x</span></div>
    <button id="button">b</button>`
  const el = (id: string) => document.getElementById(id)
  it.each([
    ['text', true],
    ['ro', false],
    ['off', false],
    ['area', true],
    ['ro-area', false],
    ['inner', true],
    ['in-editable', true],
    ['not-editable', false],
    ['button', false],
    ['label', false],
  ])('%s → %s', (id, expected) => {
    expect(isEditableTarget(el(id))).toBe(expected)
  })
  it('is false for anything that is not an HTML element', () => {
    expect(isEditableTarget(null)).toBe(false)
    expect(isEditableTarget(document)).toBe(false)
    expect(isEditableTarget(document.createTextNode('x') as unknown as EventTarget)).toBe(false)
  })
})
