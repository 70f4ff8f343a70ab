/** How an imported library joins the current one. */
export type ImportChoice = 'merge' | 'replace'
